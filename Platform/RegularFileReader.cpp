/*
 * Reads a whole regular file into a byte vector, or throws. Opening by path is the same as opening
 * relative to the working folder with links followed. The descriptor is opened first, then its
 * type and size are checked, and only then is it read, with the byte count compared to that size
 * at the end.
 */
#include "Platform/RegularFileReader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

namespace {

std::filesystem::filesystem_error regularFileSystemError(const char* what, const std::filesystem::path& file)
{
    return std::filesystem::filesystem_error(what, file, std::error_code(errno, std::generic_category()));
}

}

std::vector<std::uint8_t> readRegularFile(const std::filesystem::path& file, std::int64_t maximumBytes)
{
    return readRegularFileAt(AT_FDCWD, file, maximumBytes, RegularFileLinks::follow);
}

std::vector<std::uint8_t> readRegularFileAt(int directory, const std::filesystem::path& file, std::int64_t maximumBytes,
    RegularFileLinks links)
{
    const int fd = ::openat(directory, file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == RegularFileLinks::refuse ? O_NOFOLLOW : 0));
    if (fd < 0)
        throw regularFileSystemError("Cannot open the file", file);
    // Set up before the first check that can throw. The exception captures errno before this
    // closes the descriptor, so close cannot change the reported cause.
    struct RegularFileCloser {
        int fd;
        ~RegularFileCloser() { ::close(fd); }
    } closer { fd };
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw regularFileSystemError("Cannot read the file's attributes", file);
    if (!S_ISREG(status.st_mode))
        throw NotARegularFileError(file);
    const std::int64_t size = status.st_size;
    if (size > maximumBytes)
        throw RegularFileLimitError(RegularFileLimitError::Kind::largerThanLimit, maximumBytes);
    // The spare byte lets an unchanged file reach its end without growing the buffer: 10 bytes
    // fill 10 of 11, and the next read returns 0.
    std::vector<std::uint8_t> bytes(std::size_t(std::max<std::int64_t>(size, 0)) + 1);
    std::size_t total = 0;
    const std::size_t wanted = std::size_t(maximumBytes) + 1;
    for (;;) {
        if (total == bytes.size()) {
            if (total >= wanted)
                break;
            // Reached only if the file outgrew its size. With a limit of 10000, a full 3001-byte
            // buffer grows to 6002, then to 10001, where reading stops.
            bytes.resize(std::min(wanted, std::max<std::size_t>(total * 2, 4096)));
        }
        const ssize_t count = ::read(fd, bytes.data() + total, bytes.size() - total);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw regularFileSystemError("Cannot read the file", file);
        if (count == 0)
            break;
        total += std::size_t(count);
    }
    if (std::int64_t(total) > maximumBytes || std::int64_t(total) != size)
        throw RegularFileLimitError(RegularFileLimitError::Kind::changedWhileRead, maximumBytes);
    // Drops the unused tail, at least the spare byte.
    bytes.resize(total);
    return bytes;
}

}
