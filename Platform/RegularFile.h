#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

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

}
