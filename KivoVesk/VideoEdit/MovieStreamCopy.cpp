#include "KivoVesk/VideoEdit/MovieStreamCopy.h"

#include "KivoVesk/VideoEdit/MediaFileError.h"
#include "KivoVesk/VideoEdit/MovieContainer.h"
#include "KivoVesk/VideoEdit/VideoEditError.h"
#include "Platform/CancelledError.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kivo {

namespace {

using ContainerPointer = std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)>;

// A stream of the source the copy takes, as the MP4 writer takes it: the
// writer's own code for its format where the source's is not one it knows.
AVStream* copiedStream(AVFormatContext& output, const AVStream& from)
{
    const AVCodecParameters& codec = *from.codecpar;
    if ((codec.codec_type != AVMEDIA_TYPE_VIDEO && codec.codec_type != AVMEDIA_TYPE_AUDIO)
        || avformat_query_codec(output.oformat, codec.codec_id, FF_COMPLIANCE_NORMAL) != 1)
        return nullptr;
    AVStream* stream = avformat_new_stream(&output, nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, &codec) < 0)
        return nullptr;
    if (av_codec_get_id(output.oformat->codec_tag, codec.codec_tag) != codec.codec_id)
        stream->codecpar->codec_tag = 0;
    stream->time_base = from.time_base;
    stream->avg_frame_rate = from.avg_frame_rate;
    stream->disposition = from.disposition;
    av_dict_copy(&stream->metadata, from.metadata, 0);
    // A phone's movie stored sideways shows upright as before.
    std::size_t size = 0;
    if (const std::uint8_t* matrix = av_stream_get_side_data(&from, AV_PKT_DATA_DISPLAYMATRIX, &size)) {
        if (std::uint8_t* kept = av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, size))
            std::memcpy(kept, matrix, size);
    }
    return stream;
}

}

void copyMovieStreams(const std::filesystem::path& source, const std::filesystem::path& file, const std::function<void(double)>& progress,
    const CancellationToken& cancellation)
{
    const std::string name = source.filename().string();
    ContainerPointer input(openMovieContainer(source, name), [](AVFormatContext* c) { avformat_close_input(&c); });
    AVFormatContext* output = nullptr;
    if (int code = avformat_alloc_output_context2(&output, nullptr, "mp4", file.c_str()); code < 0)
        throw MediaFileError::fromCode(name, code);
    ContainerPointer outputOwner(output, [](AVFormatContext* c) {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    });
    std::vector<int> copiedIndex(input->nb_streams, -1);
    bool hasPictures = false;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* stream = copiedStream(*output, *input->streams[i]);
        if (!stream) {
            input->streams[i]->discard = AVDISCARD_ALL;
            continue;
        }
        copiedIndex[i] = stream->index;
        hasPictures = hasPictures || stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    }
    if (!hasPictures)
        throw VideoEditError(VideoEditError::Case::noVideoTrack, name);
    av_dict_copy(&output->metadata, input->metadata, 0);
    if (int code = avio_open(&output->pb, file.c_str(), AVIO_FLAG_WRITE); code < 0)
        throw MediaFileError::fromCode(name, code);
    if (int code = avformat_write_header(output, nullptr); code < 0)
        throw MediaFileError::fromCode(name, code);

    const double size = static_cast<double>(std::max<std::int64_t>(1, avio_size(input->pb)));
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    int told = -1; // the thousandths of the file told so far
    while (true) {
        if (cancellation.isCancelled())
            throw CancelledError();
        if (int code = av_read_frame(input.get(), packet.get()); code < 0) {
            if (code != AVERROR_EOF)
                throw MediaFileError::fromCode(name, code);
            break;
        }
        const auto read = static_cast<std::size_t>(packet->stream_index);
        const int index = read < copiedIndex.size() ? copiedIndex[read] : -1;
        if (index < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        // Told once a thousandth of the file further, the most the bar shows:
        // a movie of many small pictures told at each one flooded the main
        // thread, and the user's Cancel waited seconds behind the reports.
        if (const int step = packet->pos > 0 ? static_cast<int>(std::min(0.99, static_cast<double>(packet->pos) / size) * 1000) : told; step > told) {
            told = step;
            progress(step / 1000.0);
        }
        av_packet_rescale_ts(packet.get(), input->streams[packet->stream_index]->time_base, output->streams[index]->time_base);
        packet->stream_index = index;
        packet->pos = -1;
        if (int code = av_interleaved_write_frame(output, packet.get()); code < 0)
            throw MediaFileError::fromCode(name, code);
    }
    if (int code = av_write_trailer(output); code < 0)
        throw MediaFileError::fromCode(name, code);
    // The last of the file is written as it closes: a full disk that refuses
    // it leaves the file short, and it must not be handed out.
    avio_flush(output->pb);
    if (output->pb->error < 0)
        throw MediaFileError::fromCode(name, output->pb->error);
    if (int code = avio_closep(&output->pb); code < 0)
        throw MediaFileError::fromCode(name, code);
}

}
