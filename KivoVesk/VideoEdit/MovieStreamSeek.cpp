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

// Where a search met the stream's first packet: its file position and
// decoding time.
struct SearchStart {
    std::int64_t position = -1;
    std::int64_t time = AV_NOPTS_VALUE;
};

// `keylessFrom`: the file position from which an earlier search read to the
// end of the file and met no key packet of the stream, not read again.
int readToKeyPacket(AVFormatContext& format, const AVStream& stream, AVPacket& first, std::optional<std::int64_t> keylessFrom,
    SearchStart& start)
{
    start = {};
    for (int read = 0; read < movieKeyPacketSearchLimit;) {
        if (const int code = av_read_frame(&format, &first); code < 0)
            return code;
        if (first.stream_index == stream.index) {
            if (start.position < 0 && start.time == AV_NOPTS_VALUE)
                start = { first.pos, first.dts };
            if (first.flags & AV_PKT_FLAG_KEY)
                return 1;
            if (keylessFrom && first.pos >= *keylessFrom) {
                av_packet_unref(&first);
                return AVERROR_EOF; // the rest was read by the search before, and held no key packet
            }
            ++read;
        }
        av_packet_unref(&first);
    }
    return 0;
}

// The time a key packet shows at, else its decoding time.
std::int64_t keyPacketTime(const AVPacket& packet)
{
    return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
}

// Read on from a key packet that a search aimed further back landed on: the
// decoding time of the last key packet of the stream after it that still
// shows at or before `target`, up to the file position `until` (where the
// search that landed late began, with none at or before the time after it);
// none where the one landed on is that one. The container is left past it.
std::optional<std::int64_t> laterKeyPacketUpTo(AVFormatContext& format, const AVStream& stream, std::int64_t target, std::int64_t until)
{
    AVPacket* packet = av_packet_alloc();
    std::optional<std::int64_t> later;
    for (int read = 0; packet && read < movieKeyPacketSearchLimit && av_read_frame(&format, packet) >= 0; av_packet_unref(packet)) {
        if (packet->stream_index != stream.index)
            continue;
        ++read;
        if (packet->pos >= until || ((packet->flags & AV_PKT_FLAG_KEY) && keyPacketTime(*packet) > target))
            break;
        if ((packet->flags & AV_PKT_FLAG_KEY) && packet->dts != AV_NOPTS_VALUE)
            later = packet->dts;
    }
    av_packet_free(&packet);
    return later;
}

// A search aimed a step or more before the time may land on a key packet
// further back than the nearest: every picture between would be decoded for
// nothing (MPEG-TS with a key picture every few frames). The search goes on
// to the last key packet before where the late search began and lands there
// (or, where none is, on the one it landed on again).
int landOnNearestKeyPacket(
    AVFormatContext& format, AVStream& stream, std::int64_t target, std::int64_t lateSearchStart, AVPacket& first)
{
    const std::int64_t landed = first.dts;
    if (landed == AV_NOPTS_VALUE || lateSearchStart < 0 || first.pos < 0 || first.pos >= lateSearchStart)
        return 1;
    const std::optional<std::int64_t> later = laterKeyPacketUpTo(format, stream, target, lateSearchStart);
    for (const std::int64_t aim : { later.value_or(landed), landed }) {
        av_packet_unref(&first);
        seekBackwardOrToFirst(format, stream, aim);
        SearchStart start;
        const int code = readToKeyPacket(format, stream, first, std::nullopt, start);
        if (code > 0 && first.dts == aim)
            return code;
    }
    // Neither was found again where the search puts it: read on from the plain seek.
    av_packet_unref(&first);
    seekBackwardOrToFirst(format, stream, target);
    return 0;
}

}

int seekMovieStreamToKeyPacket(AVFormatContext& format, AVStream& stream, std::int64_t target, AVPacket& first)
{
    av_packet_unref(&first);
    // The movie's start is the file's: a search by time in a file whose clock
    // may go back (pieces joined with cat, each counted from the same time)
    // can land on a later piece's start, and every piece before it was lost.
    const bool clockMayGoBack = format.iformat && (format.iformat->flags & AVFMT_TS_DISCONT) && !(format.iformat->flags & AVFMT_NO_BYTE_SEEK);
    if (clockMayGoBack && stream.start_time != AV_NOPTS_VALUE && target <= stream.start_time
        && av_seek_frame(&format, -1, 0, AVSEEK_FLAG_BYTE) >= 0) {
        SearchStart start;
        if (const int code = readToKeyPacket(format, stream, first, std::nullopt, start); code > 0)
            return code;
        av_packet_unref(&first);
    }
    const std::int64_t firstStep = av_rescale_q(1, AVRational { 1, 1 }, stream.time_base);
    std::int64_t step = firstStep;
    std::int64_t aim = target;
    std::optional<std::int64_t> landedBefore;
    std::optional<std::int64_t> keylessFrom;
    std::int64_t lateSearchStart = -1;
    for (int retry = 0;; ++retry) {
        seekBackwardOrToFirst(format, stream, aim);
        SearchStart start;
        const int code = readToKeyPacket(format, stream, first, keylessFrom, start);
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
        // before it: the time asked for is before the stream's first. Where
        // none was found, only a search from the stream's start says so: one
        // aimed further back may still stop at the same packet (a time past
        // the end, or a key packet that decodes before pictures that show
        // earlier, which a search by decoding time stops just past). The
        // stream's start is the time its first picture shows, which is
        // decoded up to a few pictures earlier (B-frames): a search aimed
        // between the two lands past that first picture, and only one aimed
        // a step before the start is from the start.
        const bool fromStart = stream.start_time != AV_NOPTS_VALUE && aim < stream.start_time - firstStep;
        const bool earliest = (code > 0 ? landedBefore == landed : fromStart) || retry > movieLateLandingRetries;
        if (code < 0 && earliest) {
            seekBackwardOrToFirst(format, stream, target);
            return 0; // no key packet anywhere: read as the plain seek lands
        }
        if (landed == AV_NOPTS_VALUE || earliest)
            return code;
        if (landed <= target)
            return retry > 0 ? landOnNearestKeyPacket(format, stream, target, lateSearchStart, first) : code;
        av_packet_unref(&first);
        if (start.position >= 0)
            lateSearchStart = start.position;
        landedBefore = landed;
        if (code < 0) {
            // Nothing from where this search began on holds a key packet: the
            // next aims before it.
            if (start.position >= 0)
                keylessFrom = start.position;
            if (start.time != AV_NOPTS_VALUE)
                aim = std::min(aim, start.time);
        }
        // The search compares decoding times, which come before the times
        // pictures show (B-frames): it aims a step further back each time,
        // until past the stream's start.
        aim -= step;
        step *= 2;
    }
}

}
