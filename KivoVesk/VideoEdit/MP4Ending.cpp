#include "KivoVesk/VideoEdit/MP4Ending.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/macros.h>
}

namespace kivo {

MP4Ending mp4Ending(AVIOContext& file, MP4EndingReach reach)
{
    MP4Ending ending;
    const std::int64_t size = avio_size(&file);
    const std::int64_t back = avio_tell(&file);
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
