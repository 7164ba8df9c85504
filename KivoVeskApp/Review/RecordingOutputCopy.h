#pragma once

#include <exception>
#include <filesystem>
#include <functional>

namespace kivo {

class SerialExecutor;

// The serial queue on which the review's outputs copy their files, so that a
// long recording never stalls the window: saves and outgoing copies, one at a
// time across all review windows.
SerialExecutor& recordingOutputQueue();

// Copies a file to a staging name beside `destination` and renames it into
// place, replacing what was there: a reader never sees half a movie, and a
// failure leaves the destination as it was. A new file gets the user's usual
// permissions, a replaced one keeps its own. Throws FileWriteError.
void copyRecordingFileNow(const std::filesystem::path& from, const std::filesystem::path& destination);

// The same on the output queue; `done` runs on the main thread.
void copyRecordingOutput(const std::filesystem::path& from, const std::filesystem::path& destination,
    std::function<void(std::exception_ptr)> done);

}
