#include "KivoVeskApp/Review/RecordingOutputCopy.h"

#include "Platform/AtomicFile.h"
#include "KivoCore/Jobs/FileWriteError.h"
#include "Platform/SerialExecutor.h"
#include "Platform/UserFileMode.h"

#include <cerrno>
#include <cstdio>

namespace kivo {

SerialExecutor& recordingOutputQueue()
{
    static auto* executor = new SerialExecutor("KivoVesk.RecordingPromises");
    return *executor;
}

void copyRecordingFileNow(const std::filesystem::path& from, const std::filesystem::path& destination)
{
    namespace fs = std::filesystem;
    fs::path staging;
    try {
        staging = makeStagingFile(destination);
    } catch (const fs::filesystem_error& error) {
        throw FileWriteError(destination, error.code());
    }
    std::error_code error;
    fs::copy_file(from, staging, fs::copy_options::overwrite_existing, error);
    if (!error) {
        const fs::file_status existing = fs::status(destination, error);
        const fs::perms mode = !error && fs::is_regular_file(existing) ? existing.permissions() : userFilePermissions();
        error.clear();
        fs::permissions(staging, mode, error);
    }
    if (!error && std::rename(staging.c_str(), destination.c_str()) != 0)
        error = std::error_code(errno, std::generic_category());
    if (error) {
        std::error_code ignored;
        fs::remove(staging, ignored);
        throw FileWriteError(destination, error);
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
