#include "KivoVesk/VideoEdit/MovieStreamSeek.h"

#include <optional>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kivo {

namespace {

// The stream's packets read after a seek in search of a key packet (half a
// minute at 30 frames a second): a stream that marks none is not read to its end.
constexpr int movieKeyPacketSearchLimit = 900;

// Searches that land late, each aiming twice as far before the time as the
// one before (the last over four minutes before it), before the landing is
// taken as it is.
constexpr int movieLateLandingRetries = 8;

// A Matroska file cut short (its index of key pictures, written last, gone)
// refuses a time before its first key picture: that is the place.
void seekBackwardOrToFirst(AVFormatContext& format, AVStream& stream, std::int64_t aim)
{
    if (av_seek_frame(&format, stream.index, aim, AVSEEK_FLAG_BACKWARD) >= 0)
        return;
    const AVIndexEntry* first = avformat_index_get_entry(&stream, 0);
    if (first && first->timestamp > aim)
        av_seek_frame(&format, stream.index, first->timestamp, AVSEEK_FLAG_BACKWARD);
}

int readToKeyPacket(AVFormatContext& format, const AVStream& stream, AVPacket& first)
{
    for (int read = 0; read < movieKeyPacketSearchLimit;) {
        if (const int code = av_read_frame(&format, &first); code < 0)
            return code;
        if (first.stream_index == stream.index) {
            if (first.flags & AV_PKT_FLAG_KEY)
                return 1;
            ++read;
        }
        av_packet_unref(&first);
    }
    return 0;
}

}

int seekMovieStreamToKeyPacket(AVFormatContext& format, AVStream& stream, std::int64_t target, AVPacket& first)
{
    av_packet_unref(&first);
    std::int64_t step = av_rescale_q(1, AVRational { 1, 1 }, stream.time_base);
    std::int64_t aim = target;
    std::optional<std::int64_t> landedBefore;
    for (int retry = 0;; ++retry) {
        seekBackwardOrToFirst(format, stream, aim);
        const int code = readToKeyPacket(format, stream, first);
        if (code == 0) {
            seekBackwardOrToFirst(format, stream, aim);
            return 0;
        }
        // No key packet after where the search stopped (past the last one)
        // counts as landing late.
        if (code < 0 && code != AVERROR_EOF)
            return code;
        const std::int64_t landed = code < 0 ? INT64_MAX : first.pts != AV_NOPTS_VALUE ? first.pts : first.dts;
        // Where a search further back lands on the same key packet, none lies
        // before it: the time asked for is before the stream's first.
        const bool earliest = landedBefore == landed || retry > movieLateLandingRetries;
        if (code < 0 && earliest) {
            seekBackwardOrToFirst(format, stream, target);
            return 0; // no key packet anywhere: read as the plain seek lands
        }
        if (landed == AV_NOPTS_VALUE || landed <= target || earliest)
            return code;
        av_packet_unref(&first);
        landedBefore = landed;
        // The search compares decoding times, which come before the times
        // pictures show (B-frames): it aims a step further back each time,
        // until past the stream's start.
        aim -= step;
        step *= 2;
    }
}

}
