/*
 * Reads a media file's container and stream facts into plain values that outlive the FFmpeg
 * context. probeMedia checks the file, opens it, and fills one MediaStreamInfo per stream with its
 * type, turn, rate, timing and a format description that can be compared for equality. The helpers
 * at the end answer whether a muxer takes a codec and turn a transform back into degrees. Failures
 * to open or analyse the file are thrown as MediaTranscodeError.
 */
#include "KivoEngines/Media/MediaProbe.h"

#include "KivoEngines/Media/MediaLibrary.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace kivo {

namespace {

MediaStreamType mediaProbeStreamType(AVMediaType type)
{
    switch (type) {
    case AVMEDIA_TYPE_VIDEO: return MediaStreamType::video;
    case AVMEDIA_TYPE_AUDIO: return MediaStreamType::audio;
    case AVMEDIA_TYPE_SUBTITLE: return MediaStreamType::subtitle;
    case AVMEDIA_TYPE_DATA: return MediaStreamType::data;
    case AVMEDIA_TYPE_ATTACHMENT: return MediaStreamType::attachment;
    default: return MediaStreamType::other;
    }
}

// The stream's display matrix as the transform of a stored point to a shown
// one, snapped to quarter turns, moved so the shown picture starts at (0, 0).
QTransform mediaProbeTransform(const AVStream* stream, double width, double height)
{
    const auto* matrix = reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return {};
    const double rotation = av_display_rotation_get(matrix); // counter-clockwise degrees
    // FFmpeg returns NaN for a matrix it cannot get an angle from; the picture is then treated as
    // unturned.
    if (std::isnan(rotation))
        return {};
    // The sign flips because FFmpeg counts counter-clockwise. An angle of -90 gives 1, and 90
    // gives -1, which becomes 3 below.
    int clockwise = static_cast<int>(std::lround(-rotation / 90.0)) % 4;
    if (clockwise < 0)
        clockwise += 4;
    // The offsets bring the turned picture back to the origin. In case 1 a point (x, y) goes to
    // (height - y, x), so with a height of 1080 the stored corner (0, 1080) is shown at (0, 0).
    switch (clockwise) {
    case 1: return QTransform(0, 1, -1, 0, height, 0);
    case 2: return QTransform(-1, 0, 0, -1, width, height);
    case 3: return QTransform(0, -1, 1, 0, 0, width);
    default: return {};
    }
}

// Builds a key for comparing streams, not a text to show: JoinClip takes two streams as the same
// format only when these strings are equal.
std::string mediaProbeDescription(const AVCodecParameters& codec)
{
    std::string text = std::to_string(codec.codec_id) + "/" + std::to_string(codec.codec_tag) + "/" + std::to_string(codec.format) + "/"
        + std::to_string(codec.profile) + "/" + std::to_string(codec.level) + "/" + std::to_string(codec.width) + "x"
        + std::to_string(codec.height) + "/" + std::to_string(codec.sample_rate) + "/" + std::to_string(codec.ch_layout.nb_channels) + "/";
    // The codec's setup bytes are part of the key, so streams alike in size and profile still
    // differ if their decoder headers do. They are raw and may contain zeros, hence the explicit
    // length.
    if (codec.extradata && codec.extradata_size > 0)
        text.append(reinterpret_cast<const char*>(codec.extradata), static_cast<std::size_t>(codec.extradata_size));
    return text;
}

}

void requireRegularMediaFile(const std::filesystem::path& file)
{
    // A FIFO or a device under a movie's name would hold the reader forever.
    std::error_code error;
    // The error_code form makes a missing or unreachable file count as not regular, so it ends in
    // the same exception. Links are followed, so a link to a regular file passes.
    if (!std::filesystem::is_regular_file(file, error))
        throw MediaTranscodeError(file.filename().string() + ": not a regular file");
}

std::vector<MediaStreamInfo> MediaFileInfo::streamsOf(MediaStreamType type) const
{
    std::vector<MediaStreamInfo> found;
    for (const auto& stream : streams)
        if (stream.type == type)
            found.push_back(stream);
    return found;
}

// The pointer leads into this object's own stream list, so it is valid only while the object lives
// and the list is unchanged; null means there is no such stream.
const MediaStreamInfo* MediaFileInfo::firstOf(MediaStreamType type) const
{
    for (const auto& stream : streams)
        if (stream.type == type)
            return &stream;
    return nullptr;
}

MediaFileInfo probeMedia(const std::filesystem::path& file)
{
    requireRegularMediaFile(file);
    AVFormatContext* raw = nullptr;
    if (int code = avformat_open_input(&raw, file.c_str(), nullptr, nullptr); code < 0)
        throw MediaTranscodeError(mediaErrorText(code));
    // Ownership is taken only after a successful open, since avformat_open_input frees the context
    // when it fails. From here on every exit closes the input.
    MediaInput input(raw);
    if (int code = avformat_find_stream_info(input.get(), nullptr); code < 0)
        throw MediaTranscodeError(mediaErrorText(code));

    MediaFileInfo info;
    // The container counts in microseconds, so 12500000 becomes 12.5 seconds. An unknown or
    // non-positive length leaves the field at its default.
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        info.durationSeconds = static_cast<double>(input->duration) / AV_TIME_BASE;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        const AVCodecParameters& codec = *stream->codecpar;
        MediaStreamInfo item;
        item.index = static_cast<int>(i);
        item.type = mediaProbeStreamType(codec.codec_type);
        // Cover pictures ride along as a video stream of one frame; they are no movie track.
        if (item.type == MediaStreamType::video && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            item.type = MediaStreamType::attachment;
        item.codecID = codec.codec_id;
        item.codecName = avcodec_get_name(codec.codec_id);
        item.width = codec.width;
        item.height = codec.height;
        item.transform = mediaProbeTransform(stream, codec.width, codec.height);
        // The average rate is preferred, and the stream's base rate stands in when the average is
        // unset. A rate of 30000/1001 becomes about 29.97, and 0 means neither was usable.
        const AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        item.nominalFrameRate = rate.num > 0 && rate.den > 0 ? static_cast<float>(av_q2d(rate)) : 0.0f;
        item.sampleRate = codec.sample_rate;
        item.channels = codec.ch_layout.nb_channels;
        item.formatDescription = mediaProbeDescription(codec);
        // Stream times count in the stream's own time base: 45000 ticks of 1/90000 make 0.5
        // seconds. A start of zero or below is legitimate, so only the unset marker is excluded
        // here, while a duration must also be positive.
        if (stream->start_time != AV_NOPTS_VALUE)
            item.startSeconds = static_cast<double>(stream->start_time) * av_q2d(stream->time_base);
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            item.durationSeconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        info.streams.push_back(std::move(item));
    }
    return info;
}

bool muxerAcceptsCodec(const char* muxer, int codecID)
{
    const AVOutputFormat* format = av_guess_format(muxer, nullptr, nullptr);
    // The query can also answer with a negative code when the muxer cannot tell; comparing with 1
    // treats that as a refusal, as does an unknown muxer name.
    return format && avformat_query_codec(format, static_cast<AVCodecID>(codecID), FF_COMPLIANCE_NORMAL) == 1;
}

// Reverses mediaProbeTransform, in degrees. Its matrices hold exact 0, 1 and -1, so comparing with
// zero works; the offsets are ignored, and a transform that fits no case counts as 0.
int clockwiseQuarterTurns(const QTransform& transform)
{
    if (transform.m11() == 0 && transform.m12() > 0)
        return 90;
    if (transform.m11() < 0 && transform.m22() < 0)
        return 180;
    if (transform.m11() == 0 && transform.m12() < 0)
        return 270;
    return 0;
}

}
