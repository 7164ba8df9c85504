#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kivo {

// Recordings an earlier run of the app left unfinished in the recorder's
// folder (it was killed or crashed while it recorded, or while the review
// window of a new recording was up): at the next start each that holds a
// picture is made a regular movie and moved where recordings go, under its
// own name, and the user is told of it once.
namespace VeskRecordingRecovery {

struct Outcome {
    // Where the movie now is; where it stayed when it could not be moved.
    std::filesystem::path movie;
    // Why it could not be moved, in the app's words; empty when it was.
    std::string failure;
};

// Blocking (a long movie is copied once): runs off the main thread. A movie
// that could not be moved stays where it is, to be tried again next time.
std::vector<Outcome> recover(const std::filesystem::path& recordingsFolder, const std::filesystem::path& destinationFolder);

// What the user is told of one outcome, naming the movie and its folder.
std::string sentence(const Outcome& outcome);

}

}
