#include "KivoVesk/Recording/RecordingEncoder.h"

#include "KivoVesk/Recording/MovieFragmentWalk.h"
#include "KivoVesk/VideoEdit/MediaFileError.h"

#include <memory>
#include <system_error>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kivo {

namespace {

// The most an index takes for each picture or sound piece (its size, its
// place, its time, its display offset, its key mark) and for the rest.
constexpr std::uint64_t indexBytesPerSample = 40;
constexpr std::uint64_t indexBytesBesideSamples = 64 * 1024;

}

void moveMovieIndexToFront(const std::filesystem::path& file, int audioPrimingSamples, std::optional<std::uint64_t> keptBytes)
{
    std::string name = file.filename().string();
    std::filesystem::path staging = file.parent_path() / ("." + name + ".staging");
    AVFormatContext* input = nullptr;
    // The reader sees the file end where the kept bytes do: a fragment's
    // header cut short would fail the whole file's opening.
    const std::string source = keptBytes
        ? "subfile,,start,0,end," + std::to_string(*keptBytes) + ",,:" + std::filesystem::absolute(file).string()
        : file.string();
    if (int code = avformat_open_input(&input, source.c_str(), nullptr, nullptr); code < 0)
        throw MediaFileError::fromCode(name, code);
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> inputOwner(input, [](AVFormatContext* c) { avformat_close_input(&c); });
    if (int code = avformat_find_stream_info(input, nullptr); code < 0)
        throw MediaFileError::fromCode(name, code);

    const MovieFragmentWalk walk = MovieFragmentWalk::read(file);

    AVFormatContext* output = nullptr;
    if (int code = avformat_alloc_output_context2(&output, nullptr, "mp4", staging.c_str()); code < 0)
        throw MediaFileError::fromCode(name, code);
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> outputOwner(output, [](AVFormatContext* c) {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    });
    auto fail = [&](int code) {
        if (output->pb)
            avio_closep(&output->pb);
        std::error_code ignored;
        std::filesystem::remove(staging, ignored);
        throw MediaFileError::fromCode(name, code);
    };
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* stream = avformat_new_stream(output, nullptr);
        if (int code = avcodec_parameters_copy(stream->codecpar, input->streams[i]->codecpar); code < 0)
            fail(code);
        stream->time_base = input->streams[i]->time_base;
        stream->avg_frame_rate = input->streams[i]->avg_frame_rate;
    }
    if (int code = avio_open(&output->pb, staging.c_str(), AVIO_FLAG_WRITE); code < 0)
        fail(code);
    AVDictionary* options = nullptr;
    // The index goes into room kept for it before the pictures, where the
    // muxer's own move of it to the front reads and writes the whole movie
    // a second time (815 MB more for ten minutes of 1080p).
    if (walk.fragmentSamples > 0)
        av_dict_set_int(&options, "moov_size", std::int64_t(indexBytesPerSample * walk.fragmentSamples + indexBytesBesideSamples), 0);
    else
        av_dict_set(&options, "movflags", "faststart", 0);
    int header = avformat_write_header(output, &options);
    av_dict_free(&options);
    if (header < 0)
        fail(header);
    AVPacket* packet = av_packet_alloc();
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packetOwner(packet, [](AVPacket* p) { av_packet_free(&p); });
    while (av_read_frame(input, packet) >= 0) {
        const bool whole = !keptBytes
            || (packet->size > 0 && packet->pos >= 0 && std::uint64_t(packet->pos) + std::uint64_t(packet->size) <= *keptBytes);
        if (!whole) {
            av_packet_unref(packet);
            continue;
        }
        AVStream* in = input->streams[packet->stream_index];
        AVStream* out = output->streams[packet->stream_index];
        // The fragments cannot say that the sound begins with the encoder's
        // priming; moved before zero, it is cut by the index's edit list, and
        // the sound starts with the picture instead of 21 ms after it.
        if (audioPrimingSamples > 0 && in->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && in->codecpar->sample_rate > 0) {
            const int64_t shift = av_rescale_q(audioPrimingSamples, AVRational { 1, in->codecpar->sample_rate }, in->time_base);
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts -= shift;
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts -= shift;
        }
        av_packet_rescale_ts(packet, in->time_base, out->time_base);
        packet->pos = -1;
        if (int code = av_interleaved_write_frame(output, packet); code < 0)
            fail(code);
    }
    if (int code = av_write_trailer(output); code < 0)
        fail(code);
    // The last of the staged movie is written as it closes: a full disk that
    // refuses it leaves the stage short, and it must not replace the movie.
    avio_flush(output->pb);
    if (output->pb->error < 0)
        fail(output->pb->error);
    if (int code = avio_closep(&output->pb); code < 0)
        fail(code);
    std::error_code renameError;
    std::filesystem::rename(staging, file, renameError);
    if (renameError) {
        // The rename's reason is the one the user reads, whatever the
        // clean-up after it says.
        std::error_code ignored;
        std::filesystem::remove(staging, ignored);
        throw MediaFileError::fromSystemError(name, renameError);
    }
}

bool movieHasPlayableVideo(const std::filesystem::path& file)
{
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, file.c_str(), nullptr, nullptr) < 0)
        return false;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> inputOwner(input, [](AVFormatContext* c) { avformat_close_input(&c); });
    if (avformat_find_stream_info(input, nullptr) < 0)
        return false;
    const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packetOwner(packet, [](AVPacket* p) { av_packet_free(&p); });
    while (av_read_frame(input, packet) >= 0) {
        const bool isPicture = packet->stream_index == video && packet->size > 0;
        av_packet_unref(packet);
        if (isPicture)
            return true;
    }
    return false;
}

}
