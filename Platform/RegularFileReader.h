#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace kivo {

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

// The one reader of files that come from outside the process (chosen by the
// user, left by another app): the whole file, at most `maximumBytes` of it.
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
