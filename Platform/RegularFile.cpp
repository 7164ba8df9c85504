/*
 * Reads files into memory through a descriptor first checked to be a regular file, and answers
 * questions about links. RegularFile::read turns a refusal into an empty optional, while the
 * readRegularFile pair throws an error that says why. Both routes go through openRegularFile and
 * then readRegularFileBytes, since the size found by the first sets the starting buffer of the
 * second. The link helpers judge names and metadata without reading contents.
 */
#include "Platform/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

namespace {

// Closes on every way out, exceptions included; -1 means nothing was opened.
struct RegularFileDescriptor {
    int fd = -1;
    ~RegularFileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens without ever waiting (O_NONBLOCK: a FIFO with no writer would block the
// open itself) and keeps the descriptor only when it is a regular file.
enum class RegularFileOpenResult { opened, cannotOpen, notRegular };
RegularFileOpenResult openRegularFile(int directory, const std::filesystem::path& file, bool followLink,
    RegularFileDescriptor& descriptor, struct stat& status)
{
    // O_NOFOLLOW covers only the last part of the path, so links among its parent folders are
    // still followed. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    descriptor.fd = ::openat(directory, file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW));
    if (descriptor.fd < 0)
        return RegularFileOpenResult::cannotOpen;
    // Asking the descriptor, not the name, ties type and size to the very file that will be read,
    // even if the name is replaced.
    if (::fstat(descriptor.fd, &status) != 0)
        return RegularFileOpenResult::cannotOpen;
    return S_ISREG(status.st_mode) ? RegularFileOpenResult::opened : RegularFileOpenResult::notRegular;
}

// The one reading loop: read(2) until the end or `wanted` bytes, never a map
// (a file cut short under a map kills the process with SIGBUS). False on a
// read error, with errno kept.
template<typename Bytes>
bool readRegularFileBytes(int fd, std::size_t expected, std::size_t wanted, Bytes& bytes)
{
    // The expected size is only a first guess; the loop below grows the buffer or the last resize
    // trims it.
    bytes.resize(std::min(expected, wanted));
    std::size_t total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (total >= wanted)
                break;
            // A full buffer doesn't prove the end was reached. With 10 bytes expected and read and
            // no limit, it grows to 4096, and the next read returns 0 and ends the loop.
            bytes.resize(std::min(wanted, std::max<std::size_t>(total * 2, 4096)));
        }
        const ssize_t count = ::read(fd, bytes.data() + total, bytes.size() - total);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            break;
        total += std::size_t(count);
    }
    bytes.resize(total);
    return true;
}

// Takes errno as it stands, so call it right after the failure, before another call can overwrite
// it.
std::filesystem::filesystem_error regularFileSystemError(const char* what, const std::filesystem::path& file)
{
    return std::filesystem::filesystem_error(what, file, std::error_code(errno, std::generic_category()));
}

}

namespace RegularFile {

std::optional<std::string> read(const std::filesystem::path& file, std::size_t limit)
{
    RegularFileDescriptor descriptor;
    struct stat status {};
    if (openRegularFile(AT_FDCWD, file, false, descriptor, status) != RegularFileOpenResult::opened)
        return std::nullopt;
    std::string bytes;
    if (!readRegularFileBytes(descriptor.fd, std::size_t(std::max<off_t>(status.st_size, 0)), limit, bytes))
        return std::nullopt;
    return bytes;
}

bool isLink(const std::filesystem::path& file)
{
    struct stat status {};
    return ::lstat(file.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

std::optional<std::filesystem::path> ownLinkTarget(const std::filesystem::path& link)
{
    if (!isLink(link))
        return std::nullopt;
    std::error_code error;
    // Resolves the whole chain of links and fails on a broken or circular one.
    const std::filesystem::path target = std::filesystem::canonical(link, error);
    if (error)
        return std::nullopt;
    struct stat status {};
    // lstat, so a link put at the resolved name in the meantime is refused rather than followed.
    if (::lstat(target.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        return std::nullopt;
    return target;
}

}

std::vector<std::uint8_t> readRegularFile(const std::filesystem::path& file, std::int64_t maximumBytes)
{
    return readRegularFileAt(AT_FDCWD, file, maximumBytes, RegularFileLinks::follow);
}

std::vector<std::uint8_t> readRegularFileAt(int directory, const std::filesystem::path& file, std::int64_t maximumBytes,
    RegularFileLinks links)
{
    RegularFileDescriptor descriptor;
    struct stat status {};
    switch (openRegularFile(directory, file, links == RegularFileLinks::follow, descriptor, status)) {
    case RegularFileOpenResult::cannotOpen:
        throw regularFileSystemError("Cannot open the file", file);
    case RegularFileOpenResult::notRegular:
        throw NotARegularFileError(file);
    case RegularFileOpenResult::opened:
        break;
    }
    const std::int64_t size = status.st_size;
    // Checked before any buffer is allocated, so an oversized file costs no memory.
    if (size > maximumBytes)
        throw RegularFileLimitError(RegularFileLimitError::Kind::largerThanLimit, maximumBytes);
    // One byte past the limit is asked for, so a file that grew since fstat is caught.
    std::vector<std::uint8_t> bytes;
    if (!readRegularFileBytes(descriptor.fd, std::size_t(std::max<std::int64_t>(size, 0)) + 1, std::size_t(maximumBytes) + 1, bytes))
        throw regularFileSystemError("Cannot read the file", file);
    // If fstat said 10 and 15 or 7 bytes arrive, the content isn't one version of the file. A file
    // that reports size 0 yet yields bytes, as many under /proc do, is refused here too.
    if (std::int64_t(bytes.size()) > maximumBytes || std::int64_t(bytes.size()) != size)
        throw RegularFileLimitError(RegularFileLimitError::Kind::changedWhileRead, maximumBytes);
    return bytes;
}

}
