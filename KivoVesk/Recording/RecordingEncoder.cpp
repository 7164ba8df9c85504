#include "KivoVesk/Recording/RecordingEncoder.h"

#include "KivoVesk/Recording/RecordingError.h"
#include "KivoVesk/VideoEdit/MediaFileError.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace kivo {

namespace {

std::string ffmpegText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] {};
    av_strerror(code, text, sizeof text);
    return text;
}

void checkWrite(int code, const char* step)
{
    if (code < 0)
        throw RecordingError::writerFailed(std::string(step) + ": " + ffmpegText(code));
}

}

struct RecordingEncoder::State {
    Settings settings;
    int fps = 30;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* videoFrame = nullptr;
    AVFrame* audioFrame = nullptr;
    AVAudioFifo* audioFifo = nullptr;
    AVPacket* packet = nullptr;
    AVPacket* heldVideo = nullptr; // written once the next picture's time gives its duration
    std::int64_t audioSamplesSent = 0;
    bool headerWritten = false;
    bool closed = false;

    ~State()
    {
        sws_freeContext(scaler);
        av_frame_free(&videoFrame);
        av_frame_free(&audioFrame);
        if (audioFifo)
            av_audio_fifo_free(audioFifo);
        av_packet_free(&packet);
        av_packet_free(&heldVideo);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    void writePacket(AVPacket* out, AVCodecContext* codec, AVStream* stream)
    {
        av_packet_rescale_ts(out, codec->time_base, stream->time_base);
        out->stream_index = stream->index;
        checkWrite(av_interleaved_write_frame(format, out), "write");
        // A fragment reaches the disk as soon as it is complete.
        if (settings.fragmented)
            avio_flush(format->pb);
    }

    void writeHeldVideo(std::int64_t nextPts)
    {
        if (!heldVideo->data)
            return;
        heldVideo->duration = std::max<std::int64_t>(1, nextPts - heldVideo->pts);
        writePacket(heldVideo, video, videoStream);
        av_packet_unref(heldVideo);
    }

    void drain(AVCodecContext* codec, AVStream* stream)
    {
        while (true) {
            int code = avcodec_receive_packet(codec, packet);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return;
            checkWrite(code, "encode");
            if (codec == video) {
                writeHeldVideo(packet->pts);
                av_packet_move_ref(heldVideo, packet);
            } else {
                writePacket(packet, codec, stream);
            }
        }
    }

    void sendAudioFrames(bool final)
    {
        int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
        while (av_audio_fifo_size(audioFifo) >= frameSize || (final && av_audio_fifo_size(audioFifo) > 0)) {
            int count = std::min(frameSize, av_audio_fifo_size(audioFifo));
            av_frame_unref(audioFrame);
            audioFrame->nb_samples = count;
            audioFrame->format = audio->sample_fmt;
            audioFrame->sample_rate = 48000;
            av_channel_layout_copy(&audioFrame->ch_layout, &audio->ch_layout);
            checkWrite(av_frame_get_buffer(audioFrame, 0), "audio buffer");
            av_audio_fifo_read(audioFifo, reinterpret_cast<void**>(audioFrame->data), count);
            audioFrame->pts = audioSamplesSent;
            audioSamplesSent += count;
            checkWrite(avcodec_send_frame(audio, audioFrame), "encode audio");
            drain(audio, audioStream);
        }
    }
};

std::int64_t RecordingEncoder::bitRate(RecordingCodec codec, int width, int height, int fps)
{
    std::int64_t n = std::int64_t(width) * height * fps;
    double factor = codec == RecordingCodec::h264 ? 0.16 : 0.10;
    auto r = static_cast<std::int64_t>(factor * static_cast<double>(n));
    return std::clamp<std::int64_t>(r, 500000, 100000000);
}

RecordingEncoder::RecordingEncoder(const Settings& settings)
    : m_state(std::make_unique<State>())
{
    auto& s = *m_state;
    // The encoders' statistics lines are noise in the log; their errors still show.
    av_log_set_level(AV_LOG_ERROR);
    s.settings = settings;
    s.fps = settings.options.fps();
    AVRational frameDuration { 1, s.fps };
    if (settings.frameDuration.isNumeric() && settings.frameDuration.value > 0)
        av_reduce(&frameDuration.num, &frameDuration.den, settings.frameDuration.value, settings.frameDuration.timescale, 1 << 30);
    const double framesPerSecond = av_q2d(av_inv_q(frameDuration));
    const char* encoderName = settings.options.codec == RecordingCodec::h264 ? "libx264" : "libx265";
    const AVCodec* videoCodec = avcodec_find_encoder_by_name(encoderName);
    if (!videoCodec || settings.width < 2 || settings.height < 2)
        throw RecordingError(RecordingError::Case::codecUnsupported);

    checkWrite(avformat_alloc_output_context2(&s.format, nullptr, "mp4", settings.file.c_str()), "create file");
    s.video = avcodec_alloc_context3(videoCodec);
    s.video->width = settings.width;
    s.video->height = settings.height;
    s.video->pix_fmt = AV_PIX_FMT_YUV420P;
    s.video->time_base = frameDuration;
    s.video->framerate = av_inv_q(frameDuration);
    s.video->bit_rate = bitRate(settings.options.codec, settings.width, settings.height, static_cast<int>(std::lround(framesPerSecond)));
    s.video->gop_size = 2 * static_cast<int>(std::lround(framesPerSecond));
    s.video->max_b_frames = 0;
    s.video->color_primaries = AVCOL_PRI_BT709;
    s.video->color_trc = AVCOL_TRC_IEC61966_2_1;
    s.video->colorspace = AVCOL_SPC_BT709;
    s.video->color_range = AVCOL_RANGE_MPEG;
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER)
        s.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(s.video->priv_data, "preset", "veryfast", 0);
    // No look-ahead: each picture leaves the encoder at once, so the file on disk
    // is never more than a fragment behind the screen.
    av_opt_set(s.video->priv_data, "tune", "zerolatency", 0);
    if (settings.options.codec == RecordingCodec::hevc)
        av_opt_set(s.video->priv_data, "x265-params", "log-level=error", 0);
    if (avcodec_open2(s.video, videoCodec, nullptr) < 0)
        throw RecordingError(RecordingError::Case::codecUnsupported);
    s.videoStream = avformat_new_stream(s.format, nullptr);
    s.videoStream->time_base = s.video->time_base;
    s.videoStream->avg_frame_rate = s.video->framerate;
    avcodec_parameters_from_context(s.videoStream->codecpar, s.video);
    if (settings.options.codec == RecordingCodec::hevc)
        s.videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

    if (settings.hasAudio) {
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac)
            throw RecordingError::invalidAudio();
        s.audio = avcodec_alloc_context3(aac);
        s.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        s.audio->sample_rate = 48000;
        av_channel_layout_default(&s.audio->ch_layout, 2);
        s.audio->bit_rate = 192000;
        s.audio->time_base = AVRational { 1, 48000 };
        if (s.format->oformat->flags & AVFMT_GLOBALHEADER)
            s.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(s.audio, aac, nullptr) < 0)
            throw RecordingError::invalidAudio();
        s.audioStream = avformat_new_stream(s.format, nullptr);
        s.audioStream->time_base = s.audio->time_base;
        avcodec_parameters_from_context(s.audioStream->codecpar, s.audio);
        s.audioFifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, 4096);
        s.audioFrame = av_frame_alloc();
    }

    s.packet = av_packet_alloc();
    s.heldVideo = av_packet_alloc();
    s.videoFrame = av_frame_alloc();
    s.videoFrame->format = AV_PIX_FMT_YUV420P;
    s.videoFrame->width = settings.width;
    s.videoFrame->height = settings.height;
    s.videoFrame->color_primaries = AVCOL_PRI_BT709;
    s.videoFrame->color_trc = AVCOL_TRC_IEC61966_2_1;
    s.videoFrame->colorspace = AVCOL_SPC_BT709;
    checkWrite(av_frame_get_buffer(s.videoFrame, 0), "frame buffer");

    checkWrite(avio_open(&s.format->pb, settings.file.c_str(), AVIO_FLAG_WRITE), "open file");
    AVDictionary* muxOptions = nullptr;
    if (settings.fragmented) {
        // Fragments of a quarter second, so a killed recording loses at most that much.
        av_dict_set(&muxOptions, "movflags", "empty_moov+default_base_moof+frag_discont", 0);
        av_dict_set(&muxOptions, "frag_duration", "250000", 0);
    } else {
        av_dict_set(&muxOptions, "movflags", "faststart", 0);
    }
    int code = avformat_write_header(s.format, &muxOptions);
    av_dict_free(&muxOptions);
    checkWrite(code, "write header");
    s.headerWritten = true;
}

RecordingEncoder::~RecordingEncoder() = default;

void RecordingEncoder::encodeVideo(const QImage& image, std::int64_t frameIndex)
{
    auto& s = *m_state;
    if (s.closed)
        return;
    QImage source = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32 ? image
                                                                                                      : image.convertToFormat(QImage::Format_RGB32);
    s.scaler = sws_getCachedContext(s.scaler, source.width(), source.height(), AV_PIX_FMT_BGRA, s.settings.width, s.settings.height,
        AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!s.scaler)
        throw RecordingError::writerFailed("pixel conversion");
    checkWrite(av_frame_make_writable(s.videoFrame), "frame buffer");
    const uint8_t* planes[1] = { source.constBits() };
    const int strides[1] = { static_cast<int>(source.bytesPerLine()) };
    sws_scale(s.scaler, planes, strides, 0, source.height(), s.videoFrame->data, s.videoFrame->linesize);
    s.videoFrame->pts = frameIndex;
    checkWrite(avcodec_send_frame(s.video, s.videoFrame), "encode video");
    s.drain(s.video, s.videoStream);
}

void RecordingEncoder::encodeAudio(const AudioSampleBuffer& buffer)
{
    auto& s = *m_state;
    if (s.closed || !s.audio || buffer.channels != 2 || buffer.sampleRate != 48000)
        return;
    std::int64_t frames = buffer.frameCount();
    std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i) {
        left[static_cast<std::size_t>(i)] = buffer.samples[static_cast<std::size_t>(2 * i)];
        right[static_cast<std::size_t>(i)] = buffer.samples[static_cast<std::size_t>(2 * i + 1)];
    }
    void* planes[2] = { left.data(), right.data() };
    if (av_audio_fifo_write(s.audioFifo, planes, static_cast<int>(frames)) < frames)
        throw RecordingError::invalidAudio();
    s.sendAudioFrames(false);
}

void RecordingEncoder::finish(std::int64_t endIndex)
{
    auto& s = *m_state;
    if (s.closed)
        throw RecordingError::invalidState();
    s.closed = true;
    checkWrite(avcodec_send_frame(s.video, nullptr), "flush video");
    s.drain(s.video, s.videoStream);
    // The last picture lasts up to the end of the movie.
    s.writeHeldVideo(endIndex);
    if (s.audio) {
        s.sendAudioFrames(true);
        checkWrite(avcodec_send_frame(s.audio, nullptr), "flush audio");
        s.drain(s.audio, s.audioStream);
    }
    checkWrite(av_write_trailer(s.format), "finish file");
    avio_closep(&s.format->pb);
    if (!s.settings.fragmented)
        return;
    try {
        moveMovieIndexToFront(s.settings.file);
    } catch (const MediaFileError& error) {
        throw RecordingError::writerFailed(error.message());
    }
}

void RecordingEncoder::abandon()
{
    auto& s = *m_state;
    if (s.closed)
        return;
    s.closed = true;
    if (s.format && s.format->pb)
        avio_closep(&s.format->pb);
}

}
