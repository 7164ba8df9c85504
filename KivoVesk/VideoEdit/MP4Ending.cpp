#include "KivoVesk/VideoEdit/MP4Ending.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/macros.h>
}

namespace kivo {

namespace {

// Whether the file ends in a whole index of its fragments' key pictures
// (mfra), as fragmented movies commonly do: its last box (mfro) gives its
// size. Such a file ends where a box ends, and is told so by two small reads
// where walking the boxes of an hour's quarter-second fragments read most of
// the file on each open.
bool endsInWholeFragmentIndex(AVIOContext& file, std::int64_t size)
{
    constexpr std::int64_t offsetBoxBytes = 16;
    if (size < 2 * offsetBoxBytes || avio_seek(&file, size - offsetBoxBytes, SEEK_SET) != size - offsetBoxBytes)
        return false;
    if (avio_rb32(&file) != offsetBoxBytes || avio_rl32(&file) != MKTAG('m', 'f', 'r', 'o'))
        return false;
    avio_skip(&file, 4); // version and flags
    const std::int64_t indexBytes = avio_rb32(&file);
    if (indexBytes < 2 * offsetBoxBytes || indexBytes > size || avio_seek(&file, size - indexBytes, SEEK_SET) != size - indexBytes)
        return false;
    return avio_rb32(&file) == static_cast<unsigned>(indexBytes) && avio_rl32(&file) == MKTAG('m', 'f', 'r', 'a') && !file.eof_reached;
}

// Whether an index (moov box) the file ends inside holds a whole track before
// the box it ends inside, and ends inside data about the movie (udta, meta)
// that writers put after the tracks. A file that ends between two of the
// index's boxes, or inside a track's, may lack a track: it is not whole.
bool indexLacksOnlyTrailingData(AVIOContext& file, std::int64_t indexAt, std::int64_t size)
{
    bool trackSeen = false;
    for (std::int64_t at = indexAt + 8; at + 8 <= size;) {
        if (avio_seek(&file, at, SEEK_SET) != at)
            return false;
        std::uint64_t boxSize = avio_rb32(&file);
        const std::uint32_t type = avio_rl32(&file);
        if (boxSize == 1)
            boxSize = avio_rb64(&file);
        if (boxSize < 8 || file.eof_reached)
            return false;
        if (boxSize > static_cast<std::uint64_t>(size - at))
            return trackSeen && (type == MKTAG('u', 'd', 't', 'a') || type == MKTAG('m', 'e', 't', 'a'));
        trackSeen = trackSeen || type == MKTAG('t', 'r', 'a', 'k');
        at += static_cast<std::int64_t>(boxSize);
    }
    return false;
}

}

MP4Ending mp4Ending(AVIOContext& file, MP4EndingReach reach)
{
    MP4Ending ending;
    const std::int64_t size = avio_size(&file);
    const std::int64_t back = avio_tell(&file);
    if (reach == MP4EndingReach::fileEnd && endsInWholeFragmentIndex(file, size)) {
        avio_seek(&file, back, SEEK_SET);
        return { std::nullopt, true };
    }
    for (std::int64_t at = 0; size > 0 && at + 8 <= size;) {
        if (avio_seek(&file, at, SEEK_SET) != at)
            break;
        std::uint64_t boxSize = avio_rb32(&file);
        const std::uint32_t type = avio_rl32(&file);
        if (boxSize == 1)
            boxSize = avio_rb64(&file);
        else if (boxSize == 0)
            boxSize = static_cast<std::uint64_t>(size - at); // runs to the file's end
        if (boxSize < 8 || file.eof_reached)
            break;
        if (boxSize > static_cast<std::uint64_t>(size - at)) {
            ending.cutBox = type;
            ending.lacksOnlyTrailingData = type == MKTAG('m', 'o', 'o', 'v') && indexLacksOnlyTrailingData(file, at, size);
            break;
        }
        ending.fragmented = ending.fragmented || type == MKTAG('m', 'o', 'o', 'f');
        if (reach == MP4EndingReach::wholeIndex && type == MKTAG('m', 'o', 'o', 'v'))
            break;
        at += static_cast<std::int64_t>(boxSize);
    }
    avio_seek(&file, back, SEEK_SET);
    return ending;
}

}
