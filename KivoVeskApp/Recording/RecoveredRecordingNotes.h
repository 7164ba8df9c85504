#pragma once

#include <filesystem>
#include <vector>

namespace kivo {

// The recoveries whose alert is still owed. A killed recording is noted
// before it is moved where recordings go, and the note goes only once the
// user has been shown its alert: an app killed again between the move and
// the alert tells of the movie at its next start, where it would otherwise
// lie where recordings go without a word.
namespace RecoveredRecordingNotes {

struct Pending {
    std::filesystem::path movie; // where the movie was moved
    std::filesystem::path note;
};

// Notes that `movie` is about to be moved to `destination` (written in a
// stage and renamed into place in `notesFolder`, made when missing); returns
// the note. Throws std::filesystem::filesystem_error.
std::filesystem::path write(
    const std::filesystem::path& notesFolder, const std::filesystem::path& movie, const std::filesystem::path& destination);

// The noted moves that were made (the movie is at its destination, no longer
// where it was), in name order. The notes of moves never made, or of movies
// gone since, are removed: a movie still where it was is recovered, and
// noted, again.
std::vector<Pending> pending(const std::filesystem::path& notesFolder);

// The alert was shown: the note goes.
void remove(const std::filesystem::path& note);

}

}
