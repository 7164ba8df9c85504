/*
 * Steps through an MP4's top-level boxes by their sizes, seeking past the contents of all but the
 * fragment headers, whose track runs are counted. The walk ends at the first box that is cut short
 * or has an impossible size, and what was gathered up to there is the result. A box's size
 * includes its own header, so adding it to the box's start gives the next one's.
 */
#include "KivoVesk/Recording/MovieFragmentWalk.h"

#include "KivoVesk/VideoEdit/MediaFileError.h"

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/macros.h>
}

namespace kivo {

namespace {

// A fragment's header is a few hundred bytes; one past this is not ours.
constexpr std::uint64_t largestFragmentHeader = 16 * 1024 * 1024;

// Does no bounds check: four bytes from `at` must exist. The loops below make sure of eight before
// they read a size and a type.
std::uint32_t fragmentBigEndian(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) | (std::uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
}

// The samples the track runs of one fragment header's (moof's contents) track fragments name.
std::uint64_t fragmentHeaderSamples(const std::vector<std::uint8_t>& moof)
{
    std::uint64_t samples = 0;
    for (std::size_t at = 0; at + 8 <= moof.size();) {
        const std::uint32_t size = fragmentBigEndian(moof, at);
        // A size below 8 would not cover the box's own header, and a zero would keep the loop in
        // place for ever.
        if (size < 8 || at + size > moof.size())
            break;
        if (fragmentBigEndian(moof, at + 4) == MKBETAG('t', 'r', 'a', 'f')) {
            for (std::size_t inner = at + 8; inner + 8 <= at + size;) {
                const std::uint32_t innerSize = fragmentBigEndian(moof, inner);
                if (innerSize < 8 || inner + innerSize > at + size)
                    break;
                // A track run: its version and flags, then its sample count.
                if (fragmentBigEndian(moof, inner + 4) == MKBETAG('t', 'r', 'u', 'n') && innerSize >= 16)
                    samples += fragmentBigEndian(moof, inner + 12);
                inner += innerSize;
            }
        }
        at += size;
    }
    return samples;
}

}

MovieFragmentWalk MovieFragmentWalk::read(const std::filesystem::path& movie)
{
    AVIOContext* io = nullptr;
    const std::string name = movie.filename().string();
    if (int code = avio_open(&io, movie.c_str(), AVIO_FLAG_READ); code < 0)
        throw MediaFileError::fromCode(name, code);
    std::unique_ptr<AVIOContext, void (*)(AVIOContext*)> owner(io, [](AVIOContext* c) { avio_closep(&c); });
    // A size that cannot be told is negative, and the walk then comes back empty instead of
    // throwing.
    const std::int64_t size = avio_size(io);
    MovieFragmentWalk walk;
    std::uint64_t at = 0;
    while (size > 0 && at + 8 <= std::uint64_t(size)) {
        if (avio_seek(io, std::int64_t(at), SEEK_SET) < 0)
            break;
        std::uint64_t boxSize = avio_rb32(io);
        const std::uint32_t type = avio_rb32(io);
        std::uint64_t headerSize = 8;
        // By the MP4 format, a size of 1 means the real one follows in 64 bits, and 0 means the
        // box runs to the end of the file.
        if (boxSize == 1) {
            boxSize = avio_rb64(io);
            headerSize = 16;
        } else if (boxSize == 0) {
            boxSize = std::uint64_t(size) - at;
        }
        if (io->eof_reached || boxSize < headerSize || at + boxSize > std::uint64_t(size))
            break;
        if (type == MKBETAG('m', 'o', 'o', 'f')) {
            walk.fragmented = true;
            // A larger header still marks the movie as fragmented and is stepped over; its samples
            // are just not counted.
            if (boxSize <= largestFragmentHeader) {
                std::vector<std::uint8_t> contents(boxSize - headerSize);
                if (avio_read(io, contents.data(), int(contents.size())) == int(contents.size()))
                    walk.fragmentSamples += fragmentHeaderSamples(contents);
            }
        }
        at += boxSize;
        // Moves only past a box that was checked to fit. In a file of 1000 bytes with boxes of 24
        // and 700, a third claiming 400 would end at 1124, so this stays at 724.
        walk.wholeEnd = at;
    }
    return walk;
}

}
