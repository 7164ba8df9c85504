#include "KivoVesk/Recording/RecordingFileClaim.h"

#include "Platform/RegularFile.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace kivo {

namespace {

// Box headers are looked for in this much of the file: a recording killed
// before its first fragment is its file type and empty index, about 1 kB.
constexpr std::size_t headLimit = 64 * 1024;

std::uint64_t bigEndian(const std::string& bytes, std::size_t at, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return value;
}

// Whether the movie's top-level boxes, all read, hold no media data box
// that lies whole in the file (a fragment's pictures are in one). None when
// the boxes run past the head read or do not read as an MP4 file's; an
// empty file (killed before its header was written) holds none.
std::optional<bool> holdsNoWholeMediaData(const std::string& head, std::uint64_t fileSize)
{
    std::uint64_t at = 0;
    while (at < fileSize) {
        if (at + 8 > head.size())
            return std::nullopt;
        std::uint64_t size = bigEndian(head, at, 4);
        const std::string type = head.substr(at, 8).substr(4);
        std::uint64_t headerSize = 8;
        if (size == 1) {
            if (at + 16 > head.size())
                return std::nullopt;
            size = bigEndian(head, at + 8, 8);
            headerSize = 16;
        } else if (size == 0) {
            size = fileSize - at; // to the end of the file
        }
        if (size < headerSize || (at == 0 && type != "ftyp"))
            return std::nullopt; // not a file the recorder began
        if (type == "mdat" && size > headerSize && at + size <= fileSize)
            return false;
        if (at + size > fileSize)
            return true; // the box the app was writing when it was killed
        at += size;
    }
    return true;
}

}

RecordingFileClaim::RecordingFileClaim(const std::filesystem::path& movie)
    : m_fd(::open(movie.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK))
{
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RecordingFileClaim::~RecordingFileClaim()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RecordingFileClaim::abandonedWithoutPicture(const std::filesystem::path& movie)
{
    const int fd = ::open(movie.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool claimed = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    std::optional<bool> empty;
    if (!claimed) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(movie, error);
        const std::optional<std::string> head = error ? std::nullopt : RegularFile::read(movie, headLimit);
        if (head && head->size() >= std::min<std::uintmax_t>(size, headLimit))
            empty = holdsNoWholeMediaData(*head, size);
    }
    ::close(fd); // the lock goes with it
    return empty.value_or(false);
}

}
