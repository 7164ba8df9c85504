#include "KivoEngines/Metadata/VideoMetadataRemux.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Media/MediaContainerInput.h"
#include "KivoEngines/Media/MediaLibrary.h"
#include "KivoEngines/Metadata/MetadataError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace kivo {

namespace {

struct VideoRemuxOutputCloser {
    void operator()(AVFormatContext* context) const
    {
        if (!(context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
using VideoRemuxOutput = std::unique_ptr<AVFormatContext, VideoRemuxOutputCloser>;

const char* videoRemuxMuxerName(const std::filesystem::path& source)
{
    std::string extension = source.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == ".mov")
        return "mov";
    if (extension == ".m4v")
        return "ipod";
    return "mp4";
}

// The four-character media type by which a track is named in messages.
std::string videoRemuxMediaTypeName(AVMediaType type)
{
    switch (type) {
    case AVMEDIA_TYPE_VIDEO: return "vide";
    case AVMEDIA_TYPE_AUDIO: return "soun";
    case AVMEDIA_TYPE_SUBTITLE: return "sbtl";
    default: return "data";
    }
}

// Timecode and timed-metadata tracks, attachments and cover art are
// metadata; every other stream is content.
bool videoRemuxKeepsStream(const AVStream* stream)
{
    const AVMediaType type = stream->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE)
        return false;
    return !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

std::string videoRemuxNotContained()
{
    return engineString("Passthrough export cannot preserve all subtitle, caption, or other content tracks in this container.");
}

std::string videoRemuxNotCompleted(int code)
{
    std::string reason = mediaErrorText(code);
    return reason.empty() ? engineString("Video export did not complete.") : reason;
}

void videoRemuxCopyStream(const AVStream* in, AVStream* out)
{
    avcodec_parameters_copy(out->codecpar, in->codecpar);
    // The source container's tag may mean nothing in the new one: the muxer picks.
    out->codecpar->codec_tag = 0;
    out->time_base = in->time_base;
    out->disposition = in->disposition;
    if (const AVDictionaryEntry* language = av_dict_get(in->metadata, "language", nullptr, 0))
        av_dict_set(&out->metadata, "language", language->value, 0);
    for (int i = 0; i < in->nb_side_data; ++i) {
        const AVPacketSideData& side = in->side_data[i];
        if (uint8_t* copy = av_stream_new_side_data(out, side.type, side.size))
            std::copy(side.data, side.data + side.size, copy);
    }
}

// When the kept streams all end before the source does (a dropped timecode,
// chapter or metadata track ran longer), the copy would be shorter than the
// source. The main video's last frame is lengthened by what is missing, so
// the copy keeps the source's duration as a player shows it: the last
// picture stays until the end.
class VideoRemuxPadding {
public:
    explicit VideoRemuxPadding(AVFormatContext* in)
        : m_in(in)
        , m_stream(av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0))
    {
    }

    int stream() const { return m_stream; }

    // Notes where a kept packet's presentation ends.
    void saw(const AVPacket& packet)
    {
        if (packet.pts == AV_NOPTS_VALUE)
            return;
        const AVRational base = m_in->streams[packet.stream_index]->time_base;
        const std::int64_t end = av_rescale_q(packet.pts + std::max<std::int64_t>(packet.duration, 0), base, AV_TIME_BASE_Q);
        m_keptEnd = m_sawTimedPacket ? std::max(m_keptEnd, end) : end;
        m_sawTimedPacket = true;
    }

    // How much longer, in the main video's time base, the main video must
    // last for the copy to end with the source.
    std::int64_t shortfall() const
    {
        if (m_stream < 0 || m_in->duration <= 0 || !m_sawTimedPacket || m_keptEnd >= m_in->duration)
            return 0;
        return av_rescale_q(m_in->duration - m_keptEnd, AV_TIME_BASE_Q, m_in->streams[m_stream]->time_base);
    }

private:
    AVFormatContext* m_in;
    int m_stream;
    // Two plain fields, not an optional: GCC took the optional's value for
    // unset where it was read after the check (-Wmaybe-uninitialized).
    bool m_sawTimedPacket = false;
    std::int64_t m_keptEnd = 0;
};

std::map<AVMediaType, int> videoRemuxStreamCounts(AVFormatContext* context)
{
    std::map<AVMediaType, int> counts;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        ++counts[context->streams[i]->codecpar->codec_type];
    return counts;
}

}

void removeVideoMetadata(const std::filesystem::path& source, const std::filesystem::path& destination,
    const std::string& fileName, const ProgressFunction& progress)
{
    MediaContainerInput input(source, fileName);
    AVFormatContext* in = input.context();
    if (av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) < 0)
        throw MetadataError::unreadable(fileName);

    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, videoRemuxMuxerName(source), nullptr) < 0 || !raw)
        throw MetadataError::removalFailed(fileName, engineString("Passthrough export is unavailable for this video."));
    VideoRemuxOutput out(raw);
    // No encoder name, no creation date: nothing the muxer would add of its own.
    out->flags |= AVFMT_FLAG_BITEXACT;

    std::vector<int> mapping(in->nb_streams, -1);
    std::map<AVMediaType, int> written;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* stream = in->streams[i];
        if (!videoRemuxKeepsStream(stream))
            continue;
        const AVMediaType type = stream->codecpar->codec_type;
        if (avformat_query_codec(out->oformat, stream->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
            if (type == AVMEDIA_TYPE_SUBTITLE)
                throw MetadataError::removalFailed(fileName, videoRemuxNotContained());
            std::string reason = engineString("The %@ track cannot be preserved by passthrough export.");
            if (auto at = reason.find("%@"); at != std::string::npos)
                reason.replace(at, 2, videoRemuxMediaTypeName(type));
            throw MetadataError::removalFailed(fileName, reason);
        }
        AVStream* copy = avformat_new_stream(out.get(), nullptr);
        if (!copy)
            throw MetadataError::removalFailed(fileName, engineString("Video export did not complete."));
        videoRemuxCopyStream(stream, copy);
        mapping[i] = copy->index;
        ++written[type];
    }

    if (int code = avio_open(&out->pb, destination.c_str(), AVIO_FLAG_WRITE); code < 0)
        throw MetadataError::removalFailed(fileName, videoRemuxNotCompleted(code));
    if (int code = avformat_write_header(out.get(), nullptr); code < 0)
        throw MetadataError::removalFailed(fileName, videoRemuxNotCompleted(code));

    const double duration = in->duration > 0 ? double(in->duration) / AV_TIME_BASE : 0;
    double reported = 0;
    using PacketHolder = std::unique_ptr<AVPacket, void (*)(AVPacket*)>;
    auto newPacket = [] { return PacketHolder(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); }); };
    PacketHolder packet = newPacket();
    auto write = [&](AVPacket* outgoing) {
        const AVStream* from = in->streams[outgoing->stream_index];
        const int target = mapping[outgoing->stream_index];
        if (duration > 0 && outgoing->dts != AV_NOPTS_VALUE) {
            double fraction = std::clamp(double(outgoing->dts) * av_q2d(from->time_base) / duration, 0.0, 1.0);
            if (fraction >= reported + 0.01) {
                reported = fraction;
                if (progress)
                    progress(fraction);
            }
        }
        av_packet_rescale_ts(outgoing, from->time_base, out->streams[target]->time_base);
        outgoing->stream_index = target;
        outgoing->pos = -1;
        if (int code = av_interleaved_write_frame(out.get(), outgoing); code < 0)
            throw MetadataError::removalFailed(fileName, videoRemuxNotCompleted(code));
    };
    // The main video's last packet is held back until the end, where it may
    // be lengthened to reach the source's duration.
    VideoRemuxPadding padding(in);
    PacketHolder held = newPacket();
    bool holding = false;
    for (;;) {
        CurrentTask::checkCancellation();
        int code = av_read_frame(in, packet.get());
        if (code == AVERROR_EOF)
            break;
        if (code < 0)
            throw MetadataError::removalFailed(fileName, videoRemuxNotCompleted(code));
        if (mapping[packet->stream_index] < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        padding.saw(*packet);
        if (packet->stream_index != padding.stream()) {
            write(packet.get());
            continue;
        }
        if (holding)
            write(held.get());
        av_packet_move_ref(held.get(), packet.get());
        holding = true;
    }
    if (holding) {
        held->duration += padding.shortfall();
        write(held.get());
    }
    if (int code = av_write_trailer(out.get()); code < 0)
        throw MetadataError::removalFailed(fileName, videoRemuxNotCompleted(code));
    out.reset();

    MediaContainerInput check(destination, fileName);
    auto counts = videoRemuxStreamCounts(check.context());
    for (const auto& [type, count] : written)
        if (counts[type] != count)
            throw MetadataError::removalFailed(fileName, videoRemuxNotContained());
    if (progress)
        progress(1.0);
}

}
