/*
 * Writes a file to its destination by way of a stage: fill it, give it its mode, rename it.
 * Filesystem errors of these steps leave as a FileWriteError that names the destination. The
 * queued form runs the same function on one shared serial executor and reports the outcome as an
 * exception pointer, null on success.
 */
#include "KivoVeskApp/Review/RecordingOutputCopy.h"

#include "KivoCore/Jobs/FileWriteError.h"
#include "Platform/FileStage.h"
#include "Platform/SerialExecutor.h"
#include "Platform/UserFileMode.h"

#include <optional>

namespace kivo {

SerialExecutor& recordingOutputQueue()
{
    // Created on first use and never deleted, so no static destructor takes the queue away at
    // exit.
    static auto* executor = new SerialExecutor("KivoVesk.RecordingPromises");
    return *executor;
}

void copyRecordingFileNow(const std::filesystem::path& from, const std::filesystem::path& destination)
{
    namespace fs = std::filesystem;
    // Optional, so that it can be constructed inside the try block and still be there for the
    // later steps.
    std::optional<FileStage> stage;
    try {
        stage.emplace(destination, recordingStagePrefix);
    } catch (const fs::filesystem_error& error) {
        throw FileWriteError(destination, error.code());
    }
    std::error_code error;
    try {
        stage->copyFrom(from);
    } catch (const fs::filesystem_error& failure) {
        error = failure.code();
    }
    if (!error) {
        const fs::file_status existing = fs::status(destination, error);
        const fs::perms mode = !error && fs::is_regular_file(existing) ? existing.permissions() : userFilePermissions();
        // Looking up a destination that does not exist is no failure of the copy, so its error is
        // dropped before the mode is set.
        error.clear();
        fs::permissions(stage->path(), mode, error);
    }
    if (error)
        throw FileWriteError(destination, error);
    try {
        stage->replaceTarget();
    } catch (const fs::filesystem_error& failure) {
        throw FileWriteError(destination, failure.code());
    }
}

void copyRecordingOutput(const std::filesystem::path& from, const std::filesystem::path& destination,
    std::function<void(std::exception_ptr)> done)
{
    recordingOutputQueue().run<std::exception_ptr>(
        [from, destination]() -> std::exception_ptr {
            try {
                copyRecordingFileNow(from, destination);
            } catch (...) {
                return std::current_exception();
            }
            return nullptr;
        },
        std::move(done));
}

}
