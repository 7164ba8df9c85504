#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kivo {

// Recordings an earlier run of the app left unfinished in the recorder's
// folder (it was killed or crashed while it recorded, or while the review
// window of a new recording was up): at the next start each that holds a
// picture is made a regular movie and moved where recordings go, under its
// own name, and the user is told of it once: one that cannot be made a
// regular movie (a full disk has no room for the copy) is moved as the
// fragments it is, which play, and the user is told that too. The move is
// noted first and the
// note kept until the alert has been shown, so that an app killed again in
// between tells of it at the start after.
namespace VeskRecordingRecovery {

struct Outcome {
    // Where the movie now is; where it stayed when it could not be moved.
    std::filesystem::path movie;
    // Why it could not be moved, in the app's words; empty when it was.
    std::string failure;
    // Why it is still the recorder's fragments (it could not be made a
    // regular movie), in the app's words; empty when it was made one.
    std::string unfinished;
    // The note that owes the user its alert (RecoveredRecordingNotes); empty
    // when it could not be written or the movie was not moved.
    std::filesystem::path note {};
};

// Blocking (a long movie is copied once): runs off the main thread. A movie
// that could not be moved stays where it is, to be tried again next time.
// The recoveries of earlier starts whose alert was never shown come first.
std::vector<Outcome> recover(const std::filesystem::path& recordingsFolder, const std::filesystem::path& destinationFolder,
    const std::filesystem::path& notesFolder);

// What the user is told of one outcome, naming the movie and its folder.
std::string sentence(const Outcome& outcome);

}

}
