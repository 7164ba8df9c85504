#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kivo {

// The one way a file named from outside the process (an argument, a drop, an
// open request, a hand-off) is read. Only a regular file is read, never
// through a link at its name, and the open never waits: a FIFO, a device or a
// socket is refused at once instead of stalling the caller until someone
// writes to it. The bytes are copied in with read(2), never mapped: a file cut
// short under a map kills the process with SIGBUS, where a copy only reads as
// a short file.
namespace RegularFile {

// The file's bytes, at most `limit` of them (its first `limit` bytes when it
// is longer). None when the name is missing, is a link, is not a regular file
// or cannot be read.
std::optional<std::string> read(
    const std::filesystem::path& file, std::size_t limit = std::numeric_limits<std::size_t>::max());

// Whether the name itself is a symbolic link (not following it).
bool isLink(const std::filesystem::path& file);

// The file a link leads to, when it is a regular file that this user owns
// (a link of one's own to one's own file opens as that file); none for
// anything else, a broken link or a link to another user's file included.
std::optional<std::filesystem::path> ownLinkTarget(const std::filesystem::path& link);

}

// Something other than a regular file where one was asked for: a FIFO, a
// device, a socket or a folder. Such a file is never waited on or read.
class NotARegularFileError : public std::filesystem::filesystem_error {
public:
    explicit NotARegularFileError(const std::filesystem::path& file)
        : std::filesystem::filesystem_error("Not a regular file", file, std::make_error_code(std::errc::invalid_argument)) { }
};

// A regular file larger than the reader's limit, or one that changed size
// while it was read (so what was read is not one version of it).
class RegularFileLimitError : public std::runtime_error {
public:
    enum class Kind { largerThanLimit, changedWhileRead };
    RegularFileLimitError(Kind kind, std::int64_t limit)
        : std::runtime_error(kind == Kind::largerThanLimit ? "File exceeds the allowed size" : "File changed while it was being read")
        , m_kind(kind), m_limit(limit) { }
    Kind kind() const { return m_kind; }
    std::int64_t limit() const { return m_limit; }

private:
    Kind m_kind;
    std::int64_t m_limit;
};

// The same reading, for callers that must say why a file was refused: the whole file, at most `maximumBytes` of it.
// The open never blocks (a FIFO or a device is refused, not waited on), only
// a regular file is read, with read(2) (never mapped, so a file cut short
// cannot kill the process), and one byte past the limit is asked for so that
// a file growing after the size check is caught. A link at the name is
// followed; callers that must not follow one check the name first.
// Throws NotARegularFileError, RegularFileLimitError, or
// std::filesystem::filesystem_error when the file cannot be opened or read.
std::vector<std::uint8_t> readRegularFile(const std::filesystem::path& file, std::int64_t maximumBytes);

enum class RegularFileLinks { follow, refuse };
// The same for `name` inside an open folder (openat), so that the folder
// cannot be swapped between finding the name and reading it; with
// RegularFileLinks::refuse a link at the name fails the open (ELOOP).
std::vector<std::uint8_t> readRegularFileAt(int directory, const std::filesystem::path& name, std::int64_t maximumBytes,
    RegularFileLinks links);

}
