/*
 * Writes a byte string to a file with plain system calls and turns a refusal into a FileWriteError
 * built from errno.
 */
#include "KivoEngines/EngineFileWrite.h"

#include "KivoCore/Jobs/FileWriteError.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kivo {

namespace {

[[noreturn]] void engineWriteFailed(const std::filesystem::path& file, int error)
{
    // An errno of 0 would make an error code that means success, so EIO stands in.
    throw FileWriteError(file, std::error_code(error != 0 ? error : EIO, std::generic_category()));
}

}

void engineWriteFile(const std::filesystem::path& file, std::string_view bytes)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        engineWriteFailed(file, errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // errno is read before close() can change it; a write that takes no bytes without an
            // error counts as a full disk, or the loop might never end.
            const int error = count < 0 ? errno : ENOSPC;
            ::close(fd);
            engineWriteFailed(file, error);
        }
        written += std::size_t(count);
    }
    // An interrupted close() is not tried again, since the number may already belong to another
    // thread's file.
    if (::close(fd) != 0 && errno != EINTR)
        engineWriteFailed(file, errno);
}

void engineThrowIfNoRoom(const std::filesystem::path& file)
{
    struct statvfs volume {};
    if (::statvfs(file.parent_path().c_str(), &volume) == 0 && volume.f_bavail == 0)
        throw FileWriteError(file, std::make_error_code(std::errc::no_space_on_device));
}

}
