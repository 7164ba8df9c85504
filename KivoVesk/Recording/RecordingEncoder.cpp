#include "KivoVesk/Recording/RecordingEncoder.h"

#include "KivoVesk/Recording/PictureScaler.h"
#include "KivoVesk/Recording/RecordingError.h"
#include "KivoVesk/Recording/RecordingFileClaim.h"
#include "KivoVesk/Recording/RecordingOutputRefusal.h"
#include "KivoVesk/Recording/VideoColourMatrix.h"
#include "KivoVesk/Recording/ScreenPictureConversion.h"
#include "KivoVesk/VideoEdit/MediaFileError.h"
#include "KivoEngines/Media/MediaLibrary.h"
#include "Platform/Log.h"
#include "Platform/NameInSentence.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace kivo {

namespace {

const Logger& encoderLog()
{
    static const Logger log("com.kivo.vesk", "recording-writer");
    return log;
}

void checkWrite(int code, const char* step)
{
    if (code < 0) {
        std::string detail = std::string(step) + ": " + mediaErrorText(code);
        if (const auto refusal = mediaWriteRefusal(code))
            throw RecordingError::writerRefused(std::move(detail), *refusal);
        throw RecordingError::writerFailed(std::move(detail));
    }
}

// The sound's encoder: AAC, 48 kHz stereo. Throws RecordingError::invalidAudio.
AVCodecContext* openRecordingAudioEncoder(bool globalHeader)
{
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac)
        throw RecordingError::invalidAudio();
    AVCodecContext* audio = avcodec_alloc_context3(aac);
    if (!audio)
        throw RecordingError::invalidAudio();
    audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio->sample_rate = 48000;
    av_channel_layout_default(&audio->ch_layout, 2);
    audio->bit_rate = 192000;
    audio->time_base = AVRational { 1, 48000 };
    if (globalHeader)
        audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(audio, aac, nullptr) < 0) {
        avcodec_free_context(&audio);
        throw RecordingError::invalidAudio();
    }
    return audio;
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
    PictureScaler scaler;
    RecordingVideoEncoderCandidate chosen;
    // The pictures' software format: NV12 for libx264 (its own layout, no
    // repacking inside) and for the upload to a VA-API surface; planar for libx265.
    AVPixelFormat pictureFormat = AV_PIX_FMT_NV12;
    AVBufferRef* hardwareDevice = nullptr;
    AVBufferRef* hardwareFrames = nullptr;
    AVFrame* hardwareFrame = nullptr;
    AVFrame* videoFrame = nullptr;
    AVFrame* audioFrame = nullptr;
    AVAudioFifo* audioFifo = nullptr;
    AVPacket* packet = nullptr;
    AVPacket* heldVideo = nullptr; // written once the next picture's time gives its duration
    std::int64_t audioSamplesSent = 0;
    // The 48 kHz position just after the last sample written to the FIFO; none
    // before the first sound, where the sound track begins (see encodeAudio).
    std::optional<std::int64_t> audioNextPosition;
    // Added to the sound's times as the encoder takes it: in fragments, the
    // encoder's priming lies at the movie's start instead of before it.
    std::int64_t audioTimeShift = 0;
    bool headerWritten = false;
    // Until the first fragment is cut: which streams have given the muxer a packet.
    bool firstFragmentCut = false;
    bool videoWritten = false;
    bool audioWritten = false;
    bool closed = false;
    // What the video encoder was opened with, for a switch to a faster preset.
    AVRational frameDuration { 1, 30 };
    int roundedFps = 30;
    bool globalHeader = false;
    RecordingEncodeProfile profile;
    // After a warm-up: the next picture starts the movie with a key frame,
    // and carries the encoder's own notes (the SEI libx264 puts before its
    // first picture: its version and settings) that the warm-up took.
    bool keyFrameNext = false;
    std::vector<std::uint8_t> encoderNotes;
    // Held while the movie is written: the start's sweep leaves it be.
    std::unique_ptr<RecordingFileClaim> claim;

    ~State()
    {
        av_frame_free(&videoFrame);
        av_frame_free(&audioFrame);
        av_frame_free(&hardwareFrame);
        if (audioFifo)
            av_audio_fifo_free(audioFifo);
        av_packet_free(&packet);
        av_packet_free(&heldVideo);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        av_buffer_unref(&hardwareFrames);
        av_buffer_unref(&hardwareDevice);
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
        const bool isVideo = stream == videoStream;
        const auto start = std::chrono::steady_clock::now();
        int written = av_interleaved_write_frame(format, out);
        if (written >= 0 && settings.fragmented) {
            if (!firstFragmentCut) {
                videoWritten = videoWritten || isVideo;
                audioWritten = audioWritten || !isVideo;
                // The first fragment is cut as soon as every stream has begun,
                // instead of a quarter second later: a silent recording is on
                // disk, playable, one frame after it starts.
                if (videoWritten && (audioWritten || !audioStream)) {
                    firstFragmentCut = true;
                    written = av_write_frame(format, nullptr);
                }
            }
            // A fragment reaches the disk as soon as it is complete.
            if (written >= 0)
                avio_flush(format->pb);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        profile.writeSeconds += seconds;
        profile.longestWriteSeconds = std::max(profile.longestWriteSeconds, seconds);
        checkWrite(written, "write");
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
                if (!encoderNotes.empty())
                    prependEncoderNotes();
                writeHeldVideo(packet->pts);
                av_packet_move_ref(heldVideo, packet);
            } else {
                writePacket(packet, codec, stream);
            }
        }
    }

    // The packet's leading SEI units, start codes and all (Annex B, as
    // libx264 hands them out); empty when it does not begin with one.
    static std::vector<std::uint8_t> leadingNotes(const AVPacket& from)
    {
        const std::uint8_t* data = from.data;
        bool notes = false;
        for (int at = 0; at + 3 < from.size; ++at) {
            if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1)
                continue;
            // A unit's bytes never hold a start code, and it ends on a byte
            // that is not zero: a zero before one is the long start code's.
            const int unitStart = at > 0 && data[at - 1] == 0 ? at - 1 : at;
            if ((data[at + 3] & 0x1f) != 6)
                return std::vector<std::uint8_t>(data, data + (notes ? unitStart : 0));
            notes = true;
            at += 3;
        }
        return {};
    }

    void prependEncoderNotes()
    {
        AVPacket* joined = av_packet_alloc();
        const int size = static_cast<int>(encoderNotes.size()) + packet->size;
        if (!joined || av_new_packet(joined, size) < 0 || av_packet_copy_props(joined, packet) < 0) {
            av_packet_free(&joined);
            throw RecordingError::writerFailed("encode: out of memory");
        }
        std::copy(encoderNotes.begin(), encoderNotes.end(), joined->data);
        std::copy(packet->data, packet->data + packet->size, joined->data + encoderNotes.size());
        av_packet_unref(packet);
        av_packet_move_ref(packet, joined);
        av_packet_free(&joined);
        encoderNotes.clear();
    }

    // Encodes black pictures ahead of the movie's first (times before it) and
    // throws their packets away; the next picture is made a key frame.
    void warmUp(int pictures)
    {
        std::fill_n(videoFrame->data[0], static_cast<std::size_t>(videoFrame->linesize[0]) * settings.height, std::uint8_t(16));
        std::fill_n(videoFrame->data[1], static_cast<std::size_t>(videoFrame->linesize[1]) * ((settings.height + 1) / 2), std::uint8_t(128));
        for (int i = 0; i < pictures; ++i) {
            videoFrame->pts = i - pictures;
            checkWrite(avcodec_send_frame(video, videoFrame), "warm up video");
            while (true) {
                const int code = avcodec_receive_packet(video, packet);
                if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                    break;
                checkWrite(code, "warm up video");
                if (i == 0)
                    encoderNotes = leadingNotes(*packet);
                av_packet_unref(packet);
            }
        }
        keyFrameNext = true;
    }

    // Opens one candidate as the video encoder; on any failure it leaves nothing behind and says no.
    bool openVideo(const RecordingVideoEncoderCandidate& candidate, AVRational frameDuration, int roundedFps, bool globalHeader)
    {
        this->frameDuration = frameDuration;
        this->roundedFps = roundedFps;
        this->globalHeader = globalHeader;
        AVCodecContext* context = openVideoContext(candidate, settings.preset);
        if (!context)
            return false;
        video = context;
        chosen = candidate;
        pictureFormat = candidate.encoder == "libx265" ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12;
        return true;
    }

    AVCodecContext* openVideoContext(const RecordingVideoEncoderCandidate& candidate, const std::string& preset)
    {
        const AVCodec* codec = avcodec_find_encoder_by_name(candidate.encoder.c_str());
        if (!codec)
            return nullptr;
        AVCodecContext* context = avcodec_alloc_context3(codec);
        context->width = settings.width;
        context->height = settings.height;
        context->time_base = frameDuration;
        context->framerate = av_inv_q(frameDuration);
        context->bit_rate = bitRate(settings.options.codec, settings.width, settings.height, roundedFps);
        // A key frame every second: a review's exact seek decodes from the one
        // before its target, and at 1080p60 on two cores a second of pictures
        // takes a quarter of a second to decode (two seconds took half). A
        // recording of a screen grows by about a quarter (1.86 against 1.45
        // Mbit/s for a page read and scrolled at 1080p60); one of constant
        // motion, held at its bit rate, neither grows nor loses quality measurably.
        context->gop_size = roundedFps;
        context->max_b_frames = 0;
        context->color_primaries = static_cast<AVColorPrimaries>(settings.colour.primaries);
        context->color_trc = static_cast<AVColorTransferCharacteristic>(settings.colour.transfer);
        context->colorspace = static_cast<AVColorSpace>(settings.colour.matrix);
        context->color_range = AVCOL_RANGE_MPEG;
        if (globalHeader)
            context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (candidate.isHardware()) {
            if (!openHardwareFrames(candidate.renderNode)) {
                avcodec_free_context(&context);
                return nullptr;
            }
            context->pix_fmt = AV_PIX_FMT_VAAPI;
            context->hw_frames_ctx = av_buffer_ref(hardwareFrames);
        } else {
            context->pix_fmt = candidate.encoder == "libx265" ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12;
            if (settings.threads)
                context->thread_count = *settings.threads;
            av_opt_set(context->priv_data, "preset", preset.c_str(), 0);
            // No look-ahead: each picture leaves the encoder at once, so the file on disk
            // is never more than a fragment behind the screen.
            av_opt_set(context->priv_data, "tune", "zerolatency", 0);
            if (candidate.encoder == "libx264" && !settings.x264Params.empty())
                av_opt_set(context->priv_data, "x264-params", settings.x264Params.c_str(), 0);
            if (candidate.encoder == "libx265")
                av_opt_set(context->priv_data, "x265-params", "log-level=error", 0);
        }
        if (avcodec_open2(context, codec, nullptr) < 0) {
            avcodec_free_context(&context);
            av_buffer_unref(&hardwareFrames);
            av_buffer_unref(&hardwareDevice);
            return nullptr;
        }
        return context;
    }

    // The first faster libx264 preset whose stream headers are the bytes the
    // movie already carries, opened: the pictures after the switch decode
    // with the same headers, so the movie stays one stream. None fits past
    // superfast (ultrafast drops the High profile's tools).
    AVCodecContext* openFasterVideoContext()
    {
        static const char* const presets[] = { "ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow" };
        const auto current = std::find(std::begin(presets), std::end(presets), settings.preset);
        if (chosen.encoder != "libx264" || current == std::end(presets))
            return nullptr;
        for (auto faster = current; faster != std::begin(presets);) {
            --faster;
            AVCodecContext* context = openVideoContext(chosen, *faster);
            if (!context)
                continue;
            if (context->extradata_size == video->extradata_size
                && std::equal(context->extradata, context->extradata + context->extradata_size, video->extradata)) {
                settings.preset = *faster;
                return context;
            }
            avcodec_free_context(&context);
        }
        return nullptr;
    }

    // A VA-API device on the render node and a pool of NV12 surfaces to upload into.
    bool openHardwareFrames(const std::string& renderNode)
    {
        if (av_hwdevice_ctx_create(&hardwareDevice, AV_HWDEVICE_TYPE_VAAPI, renderNode.c_str(), nullptr, 0) < 0)
            return false;
        hardwareFrames = av_hwframe_ctx_alloc(hardwareDevice);
        if (!hardwareFrames) {
            av_buffer_unref(&hardwareDevice);
            return false;
        }
        auto* frames = reinterpret_cast<AVHWFramesContext*>(hardwareFrames->data);
        frames->format = AV_PIX_FMT_VAAPI;
        frames->sw_format = AV_PIX_FMT_NV12;
        frames->width = settings.width;
        frames->height = settings.height;
        frames->initial_pool_size = 20;
        if (av_hwframe_ctx_init(hardwareFrames) < 0) {
            av_buffer_unref(&hardwareFrames);
            av_buffer_unref(&hardwareDevice);
            return false;
        }
        return true;
    }

    // The picture in videoFrame to the encoder (through a video surface for a hardware encoder).
    void sendVideoFrame(std::int64_t frameIndex)
    {
        videoFrame->pts = frameIndex;
        videoFrame->pict_type = keyFrameNext ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        keyFrameNext = false;
        if (hardwareFrame) {
            av_frame_unref(hardwareFrame);
            checkWrite(av_hwframe_get_buffer(hardwareFrames, hardwareFrame, 0), "video surface");
            checkWrite(av_hwframe_transfer_data(hardwareFrame, videoFrame, 0), "upload video");
            hardwareFrame->pts = frameIndex;
            checkWrite(avcodec_send_frame(video, hardwareFrame), "encode video");
        } else {
            checkWrite(avcodec_send_frame(video, videoFrame), "encode video");
        }
        drain(video, videoStream);
    }

    // Any other size or picture format goes through FFmpeg's scaler.
    void convertWithScaler(const QImage& source)
    {
        // The pixels are converted by the matrix the movie is tagged with (the
        // converter's own default is BT.601, which turns a BT.709 movie's
        // greens and reds dull); full-range RGB in, video-range YUV out.
        const int matrix = scalerColourMatrix(settings.colour.matrix);
        SwsContext* converter = scaler.prepare({ source.width(), source.height(), AV_PIX_FMT_BGRA, settings.width, settings.height,
            pictureFormat, matrix, true, matrix, false });
        if (!converter)
            throw RecordingError::writerFailed("pixel conversion");
        const uint8_t* planes[1] = { source.constBits() };
        const int strides[1] = { static_cast<int>(source.bytesPerLine()) };
        sws_scale(converter, planes, strides, 0, source.height(), videoFrame->data, videoFrame->linesize);
    }

    // Planar samples into the FIFO, sent on to the encoder a frame at a time.
    void writeAudioSamples(float* left, float* right, std::int64_t count)
    {
        void* planes[2] = { left, right };
        if (av_audio_fifo_write(audioFifo, planes, static_cast<int>(count)) < count)
            throw RecordingError::invalidAudio();
        *audioNextPosition += count;
        sendAudioFrames(false);
    }

    // Where the sound track begins, once: at the first sound's position.
    void beginAudioAt(std::int64_t position)
    {
        if (audioNextPosition)
            return;
        // A fragment cannot say that a track begins after the movie's start
        // (its first sample is read at zero, whatever its time): the sound
        // of a fragmented movie begins with it, silent until its first sound.
        audioNextPosition = settings.fragmented ? 0 : position;
        audioSamplesSent = *audioNextPosition;
    }

    void writeSilence(std::int64_t count)
    {
        std::vector<float> zeros(static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, 48000)), 0.0f);
        for (std::int64_t left = count; left > 0;) {
            const std::int64_t piece = std::min<std::int64_t>(left, static_cast<std::int64_t>(zeros.size()));
            writeAudioSamples(zeros.data(), zeros.data(), piece);
            left -= piece;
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
            audioFrame->pts = audioSamplesSent + audioTimeShift;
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
    if (settings.width < 2 || settings.height < 2)
        throw RecordingError(RecordingError::Case::codecUnsupported);
    checkWrite(avformat_alloc_output_context2(&s.format, nullptr, "mp4", settings.file.c_str()), "create file");
    const bool globalHeader = (s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    const int roundedFps = static_cast<int>(std::lround(framesPerSecond));
    selectRecordingVideoEncoder(settings.options.codec, settings.probe.renderNodes ? settings.probe : RecordingEncoderProbe::system(),
        [&](const RecordingVideoEncoderCandidate& candidate) { return s.openVideo(candidate, frameDuration, roundedFps, globalHeader); });
    s.videoStream = avformat_new_stream(s.format, nullptr);
    s.videoStream->time_base = s.video->time_base;
    s.videoStream->avg_frame_rate = s.video->framerate;
    avcodec_parameters_from_context(s.videoStream->codecpar, s.video);
    if (settings.options.codec == RecordingCodec::hevc)
        s.videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

    if (settings.hasAudio) {
        s.audio = openRecordingAudioEncoder(globalHeader);
        // The muxer makes the movie start at zero by the first packet it
        // writes, and writes the pictures without waiting once they run ten
        // seconds ahead of the sound (the sound of a starved machine comes
        // that late): the sound's priming packet before zero was then left
        // before the start, where a fragment puts it at zero on top of the
        // next one, and the index could not be moved to the front. Every
        // track of a fragmented movie starts at zero instead; the move to the
        // front puts the priming back before it (moveMovieIndexToFront).
        if (settings.fragmented)
            s.audioTimeShift = s.audio->initial_padding;
        s.audioStream = avformat_new_stream(s.format, nullptr);
        s.audioStream->time_base = s.audio->time_base;
        avcodec_parameters_from_context(s.audioStream->codecpar, s.audio);
        s.audioFifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, 4096);
        s.audioFrame = av_frame_alloc();
    }

    s.packet = av_packet_alloc();
    s.heldVideo = av_packet_alloc();
    s.videoFrame = av_frame_alloc();
    s.videoFrame->format = s.pictureFormat;
    s.videoFrame->width = settings.width;
    s.videoFrame->height = settings.height;
    s.videoFrame->color_primaries = static_cast<AVColorPrimaries>(settings.colour.primaries);
    s.videoFrame->color_trc = static_cast<AVColorTransferCharacteristic>(settings.colour.transfer);
    s.videoFrame->colorspace = static_cast<AVColorSpace>(settings.colour.matrix);
    checkWrite(av_frame_get_buffer(s.videoFrame, 0), "frame buffer");
    if (s.hardwareFrames)
        s.hardwareFrame = av_frame_alloc();
    // libx264 sends each picture's packet out at once (no look-ahead), so
    // the warm-up's packets are all out before the movie's first picture.
    if (settings.warmUpPictures > 0 && s.chosen.encoder == "libx264")
        s.warmUp(settings.warmUpPictures);

    const int opened = avio_open(&s.format->pb, settings.file.c_str(), AVIO_FLAG_WRITE);
    // The disk's refusal of the movie's file (a system error, not one of the
    // library's own) is said in the app's words.
    if (opened < 0 && AVUNERROR(opened) < 4096) {
        const std::error_code refused(AVUNERROR(opened), std::generic_category());
        encoderLog().error("The movie " + redacted(settings.file.string()) + " could not be opened for writing: " + refused.message());
        throw RecordingOutputRefusal(refused);
    }
    checkWrite(opened, "open file");
    s.claim = std::make_unique<RecordingFileClaim>(settings.file);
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

const RecordingVideoEncoderCandidate& RecordingEncoder::videoEncoder() const
{
    return m_state->chosen;
}

int RecordingEncoder::audioPrimingSamples()
{
    AVCodecContext* audio = openRecordingAudioEncoder(true);
    const int priming = audio->initial_padding;
    avcodec_free_context(&audio);
    return priming;
}

std::optional<int> RecordingEncoder::liveEncoderThreads(int width, int height, int fps, int cores, bool busyCores)
{
    // One thread encodes this many pixels a second in about a twentieth of
    // a core (640 x 480 at 30 fps: 2 ms a picture, where 1080p took 12.5 ms
    // on two busy cores). Past it a lone thread's share of a busy core runs
    // short: at 1080p60 it kept 187 pictures of 470 against 304 of 519 with
    // libx264's own two threads.
    constexpr double singleThreadPixelRate = 640.0 * 480 * 30;
    if (static_cast<double>(width) * height * fps <= singleThreadPixelRate)
        return 1;
    // libx264's own choice is a slice thread per core.
    if (busyCores && cores < busyStartEncoderThreads)
        return busyStartEncoderThreads;
    return std::nullopt;
}

const RecordingEncodeProfile& RecordingEncoder::profile() const
{
    return m_state->profile;
}

std::string RecordingEncoder::usableVideoEncoder(RecordingCodec codec)
{
    const RecordingEncoderProbe probe = RecordingEncoderProbe::system();
    try {
        return selectRecordingVideoEncoder(codec, probe, [codec](const RecordingVideoEncoderCandidate& candidate) {
            if (!candidate.isHardware())
                return true;
            State trial;
            trial.settings.width = 1280;
            trial.settings.height = 720;
            trial.settings.options.codec = codec;
            return trial.openVideo(candidate, AVRational { 1, 30 }, 30, true);
        }).encoder;
    } catch (const RecordingError&) {
        return {};
    }
}

void RecordingEncoder::encodeVideo(const QImage& image, std::int64_t frameIndex)
{
    auto& s = *m_state;
    if (s.closed)
        return;
    const RecordingEncodeStopwatch stopwatch;
    // Premultiplied pixels go in as they stand: a screen is opaque, and a
    // transparent part is black over black either way.
    const QImage::Format format = image.format();
    const QImage converted = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 || format == QImage::Format_ARGB32_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_RGB32);
    // A capture of an odd size loses its last column or row to the encoder's
    // even size, its other pixels kept where they are: scaled instead, every
    // column moved by up to a pixel. A view of the pixels, not a copy.
    const int oddWidth = converted.width() - s.settings.width, oddHeight = converted.height() - s.settings.height;
    const bool oddEdge = oddWidth >= 0 && oddWidth <= 1 && oddHeight >= 0 && oddHeight <= 1 && oddWidth + oddHeight > 0;
    const QImage source = oddEdge
        ? QImage(converted.constBits(), s.settings.width, s.settings.height, converted.bytesPerLine(), converted.format())
        : converted;
    checkWrite(av_frame_make_writable(s.videoFrame), "frame buffer");
    if (s.pictureFormat == AV_PIX_FMT_NV12 && source.width() == s.settings.width && source.height() == s.settings.height
        && s.settings.colour.matrix == AVCOL_SPC_BT709) {
        // The common case, a picture of the movie's own size in BT.709, skips
        // the general scaler: its conversion alone took a third of a
        // recording's CPU.
        convertScreenPictureToNv12(source.constBits(), static_cast<int>(source.bytesPerLine()), source.width(), source.height(),
            { s.videoFrame->data[0], s.videoFrame->linesize[0], s.videoFrame->data[1], s.videoFrame->data[1] + 1, s.videoFrame->linesize[1], 2,
                source.width(), source.height() });
    } else {
        s.convertWithScaler(source);
    }
    s.sendVideoFrame(frameIndex);
    stopwatch.addPicture(s.profile);
}

void RecordingEncoder::encodeVideoPlanes(const std::function<void(const VideoPicturePlanes&)>& draw, std::int64_t frameIndex)
{
    auto& s = *m_state;
    if (s.closed)
        return;
    const RecordingEncodeStopwatch stopwatch;
    checkWrite(av_frame_make_writable(s.videoFrame), "frame buffer");
    AVFrame& frame = *s.videoFrame;
    const bool interleaved = s.pictureFormat == AV_PIX_FMT_NV12;
    draw({ frame.data[0], frame.linesize[0], frame.data[1], interleaved ? frame.data[1] + 1 : frame.data[2], frame.linesize[1],
        interleaved ? 2 : 1, frame.width, frame.height });
    s.sendVideoFrame(frameIndex);
    stopwatch.addPicture(s.profile);
}

std::optional<std::string> RecordingEncoder::stepDownPreset()
{
    auto& s = *m_state;
    if (s.closed)
        return std::nullopt;
    AVCodecContext* faster = s.openFasterVideoContext();
    if (!faster)
        return std::nullopt;
    // What the old encoder still holds goes out first; the new one starts
    // with a key frame and goes on from the next frame slot.
    checkWrite(avcodec_send_frame(s.video, nullptr), "flush video");
    s.drain(s.video, s.videoStream);
    avcodec_free_context(&s.video);
    s.video = faster;
    return s.settings.preset;
}

const std::string& RecordingEncoder::preset() const
{
    return m_state->settings.preset;
}

void RecordingEncoder::encodeAudio(const AudioSampleBuffer& buffer)
{
    auto& s = *m_state;
    if (s.closed || !s.audio || buffer.channels != 2 || buffer.sampleRate != 48000)
        return;
    std::int64_t frames = buffer.frameCount();
    std::int64_t position = buffer.presentationTime.isNumeric() ? std::llround(buffer.presentationTime.seconds() * 48000)
                                                                  : s.audioNextPosition.value_or(0);
    s.beginAudioAt(position);
    // Sound lands at its own time: a gap before it (audio lost upstream, a
    // track that starts late) is silence, and what overlaps sound already
    // written is cut, so the picture and the sound never drift apart.
    const std::int64_t skipped = std::clamp<std::int64_t>(*s.audioNextPosition - position, 0, frames);
    s.writeSilence(position - *s.audioNextPosition);
    const std::int64_t kept = frames - skipped;
    if (kept == 0)
        return;
    std::vector<float> left(static_cast<std::size_t>(kept)), right(static_cast<std::size_t>(kept));
    for (std::int64_t i = 0; i < kept; ++i) {
        left[static_cast<std::size_t>(i)] = buffer.samples[static_cast<std::size_t>(2 * (i + skipped))];
        right[static_cast<std::size_t>(i)] = buffer.samples[static_cast<std::size_t>(2 * (i + skipped) + 1)];
    }
    s.writeAudioSamples(left.data(), right.data(), kept);
}

void RecordingEncoder::extendAudioTo(std::int64_t endIndex)
{
    auto& s = *m_state;
    if (s.closed || !s.audio)
        return;
    const std::int64_t end = av_rescale(endIndex, std::int64_t(s.frameDuration.num) * 48000, s.frameDuration.den);
    s.beginAudioAt(0);
    s.writeSilence(end - *s.audioNextPosition);
}

void RecordingEncoder::finish(std::int64_t endIndex)
{
    auto& s = *m_state;
    if (s.closed)
        throw RecordingError::invalidState();
    s.closed = true;
    std::optional<RecordingError> ending;
    try {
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
    } catch (const RecordingError& error) {
        // Without fragments the index is written last: the file cannot play.
        if (!s.settings.fragmented)
            throw;
        ending = error;
    }
    avio_closep(&s.format->pb);
    if (!s.settings.fragmented)
        return;
    if (!ending) {
        try {
            moveMovieIndexToFront(s.settings.file, s.audio ? s.audio->initial_padding : 0);
            return;
        } catch (const MediaFileError& error) {
            ending = RecordingError::writerFailed(error.message());
        }
    }
    // The fragments already on disk play by themselves, as after a killed
    // recording: a full disk that refuses the rewrite (or the last fragment)
    // must not cost the user the movie.
    if (!movieHasPlayableVideo(s.settings.file))
        throw *ending;
    // The reason without the file's name, which stays out of the log.
    std::string reason = ending->detail();
    if (const std::string named = nameInSentence(s.settings.file.filename().string()) + ": "; reason.rfind(named, 0) == 0)
        reason.erase(0, named.size());
    encoderLog().notice("The movie stays fragmented with its index at the end: " + reason);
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
