#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <string_view>

namespace kivo {

class SerialExecutor;

// The serial queue on which the review's outputs copy their files, so that a
// long recording never stalls the window: saves and outgoing copies, one at a
// time across all review windows.
SerialExecutor& recordingOutputQueue();

// The hidden name a movie is copied or exported under beside where it goes,
// followed by a UUID: what a killed save left there goes at the next start.
inline constexpr std::string_view recordingStagePrefix = ".kivo-movie-staging-";

// Copies a file to a stage beside `destination` (FileStage) and renames it
// into place, replacing what was there: a reader never sees half a movie, and
// a failure leaves the destination as it was and no stage behind. A new file gets the user's usual
// permissions, a replaced one keeps its own. Throws FileWriteError.
void copyRecordingFileNow(const std::filesystem::path& from, const std::filesystem::path& destination);

// The same on the output queue; `done` runs on the main thread.
void copyRecordingOutput(const std::filesystem::path& from, const std::filesystem::path& destination,
    std::function<void(std::exception_ptr)> done);

}
