/*
 * Joins one or more media files into a single output, copying packets unchanged or decoding,
 * filtering and re-encoding them as the plan asks. The sources are probed first, then the tracks
 * are made and the header is written, then the sources are read one after another on a common
 * timeline, and at the end the encoders are emptied and the trailer is written. A re-encoded
 * packet goes through decoder, filter graph and encoder to the muxer, while a copied one only has
 * its times moved. Encoders and tracks last for the whole run; decoders and filter graphs are made
 * anew for each source. Failures leave as exceptions.
 */
#include "KivoEngines/Media/MediaTranscoder.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/Media/MediaLibrary.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace kivo {

namespace {

// Fine enough to give common frame rates whole ticks: a picture lasts 2000 ticks at 30 per second,
// 2400 at 25 and 2002 at 30000/1001.
constexpr AVRational transcodeVideoTimeBase { 1, 60000 };

// Zero and positive codes count as success, since some FFmpeg calls return a useful number there.
void transcodeCheck(int code, const std::string& step)
{
    if (code < 0)
        throw MediaTranscodeError(step + ": " + mediaErrorText(code));
}

// FFmpeg passes the system's errors on as negated errno values; its own
// codes are tags far outside that range.
void transcodeWriteCheck(int code, const std::string& step)
{
    if (code >= 0)
        return;
    // Example: -28 lies above -4096 and becomes errno 28, "no space left", on Linux and macOS. A
    // tag such as AVERROR_INVALIDDATA lies far below and gives an empty error code.
    const std::error_code systemError = code > -4096 ? std::error_code(-code, std::generic_category()) : std::error_code();
    throw MediaWriteError(step + ": " + mediaErrorText(code), systemError);
}

// One output track and how its packets or frames are made.
struct TranscodeTrack {
    // Belongs to the output context, so it stays valid when the vector of tracks grows and must
    // not be freed here.
    AVStream* stream = nullptr;
    MediaCodec encoder; // none: packets are copied
    // The last decoding time written to a copied track, in the output stream's time base; the
    // minimum value means no packet yet.
    std::int64_t lastDts = std::numeric_limits<std::int64_t>::min();
    std::int64_t nextPts = std::numeric_limits<std::int64_t>::min(); // encoded tracks: the earliest next frame time
    // Counts packets for a copied track, pictures for an encoded video track and samples per
    // channel for an encoded audio track.
    std::int64_t frames = 0;
};

// One source stream being decoded and filtered into a track's encoder.
struct TranscodeDecoding {
    MediaCodec decoder;
    MediaFilterGraph graph;
    // Both ends are owned by the graph and become invalid with it.
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
};

// The state of one transcode, meant for a single call of run(). Tracks are referred to by their
// index in m_tracks, and the packet and frames are shared work space, so a method must be done
// with their content before it calls one that refills them.
class MediaTranscodeRun {
public:
    // Plan and progress are kept by reference, so both must outlive the run.
    MediaTranscodeRun(const MediaTranscodePlan& plan, const std::function<void(double)>& progress)
        : m_plan(plan), m_progress(progress), m_packet(makeMediaPacket()), m_frame(makeMediaFrame()), m_filtered(makeMediaFrame())
    {
    }

    // The order of steps is fixed: tracks depend on the probed streams, packets need the header,
    // and the trailer needs the last packets of the encoders.
    MediaTranscodeResult run()
    {
        // All sources are probed before the output is opened, because the number of audio tracks
        // depends on every one of them and progress needs the total length.
        for (const auto& source : m_plan.sources) {
            m_infos.push_back(probeMedia(source));
            m_totalSeconds += m_infos.back().durationSeconds;
        }
        openOutput();
        // Where the current source begins in the output. With sources of 10 and 5 seconds the
        // second begins at 10,000,000.
        std::int64_t cursor = 0; // AV_TIME_BASE units
        for (std::size_t i = 0; i < m_plan.sources.size(); ++i) {
            writeSource(i, cursor);
            // Moves on by the probed length of the file, not by the last packet written, so all
            // tracks of the next source start together even if one track ended early.
            cursor += static_cast<std::int64_t>(std::llround(m_infos[i].durationSeconds * AV_TIME_BASE));
        }
        // Must come before the trailer, or the picture still held back would be missing from the
        // file.
        writeHeldPicture();
        // A null frame makes the encoder give out the packets it still holds. This waits until
        // after the last source because an encoder takes no more frames once it is flushed.
        for (auto& track : m_tracks)
            if (track.encoder)
                encodeFrame(track, nullptr);
        transcodeWriteCheck(av_write_trailer(m_output.get()), "Could not finish the file");
        MediaTranscodeResult result;
        if (m_videoTrack >= 0)
            result.videoFramesWritten = m_tracks[m_videoTrack].frames;
        // Adds up over the tracks: two encoded tracks of 48,000 samples each give 96,000.
        for (int track : m_audioTracks)
            result.audioFramesWritten += m_tracks[track].frames;
        return result;
    }

private:
    // Adds the tracks in the order video, audio, others, then opens the file and writes the
    // header. All tracks must exist by then, since the muxer describes them in the header.
    void openOutput()
    {
        AVFormatContext* raw = nullptr;
        transcodeCheck(avformat_alloc_output_context2(&raw, nullptr, m_plan.muxer.c_str(), m_plan.output.c_str()), "Could not make the output");
        m_output.reset(raw);
        const MediaFileInfo& first = m_infos.front();

        // The first source decides alone whether there is a video track. If it has no pictures,
        // those of later sources are left out too.
        if (m_plan.video != MediaTranscodePlan::Streams::drop && first.firstOf(MediaStreamType::video)) {
            m_videoTrack = static_cast<int>(m_tracks.size());
            if (m_plan.video == MediaTranscodePlan::Streams::copy)
                addCopiedTrack(0, first.firstOf(MediaStreamType::video)->index);
            else
                addVideoEncoder();
        }
        if (m_plan.audio != MediaTranscodePlan::Streams::drop) {
            std::size_t audioCount = 0;
            // Takes the largest count over the sources, cut to the plan's limit: sources with 1
            // and 3 sound streams and a limit of 2 give 2 tracks.
            for (const auto& info : m_infos)
                audioCount = std::max(audioCount, info.streamsOf(MediaStreamType::audio).size());
            audioCount = std::min(audioCount, m_plan.audioTrackLimit);
            for (std::size_t j = 0; j < audioCount; ++j) {
                // The track takes its form from the first source that has a sound stream at j.
                std::size_t owner = 0;
                // Ends within m_infos because j is below the largest count, so at least one source
                // has a stream at j.
                while (m_infos[owner].streamsOf(MediaStreamType::audio).size() <= j)
                    ++owner;
                const int index = m_infos[owner].streamsOf(MediaStreamType::audio)[j].index;
                // The size before the track is added is the index it will get.
                m_audioTracks.push_back(static_cast<int>(m_tracks.size()));
                if (m_plan.audio == MediaTranscodePlan::Streams::copy)
                    addCopiedTrack(owner, index);
                else
                    addAudioEncoder(owner, index);
            }
        }
        // Other streams are kept only for a single source, as there is no matching of subtitles or
        // extra pictures between several files.
        if (m_plan.keepOtherStreams && m_plan.sources.size() == 1) {
            const MediaStreamInfo* mainVideo = first.firstOf(MediaStreamType::video);
            for (const auto& stream : first.streams) {
                const bool secondPicture = stream.type == MediaStreamType::video && mainVideo && stream.index != mainVideo->index;
                if (stream.type != MediaStreamType::subtitle && !secondPicture)
                    continue;
                // A stream the muxer cannot carry is left out, so that it does not make the whole
                // output fail at the header.
                if (!muxerAcceptsCodec(m_plan.muxer.c_str(), stream.codecID))
                    continue;
                m_otherTracks[stream.index] = static_cast<int>(m_tracks.size());
                addCopiedTrack(0, stream.index);
            }
        }

        // Formats with this flag do their own input and output and must not be given a file
        // handle.
        if (!(m_output->oformat->flags & AVFMT_NOFILE))
            transcodeWriteCheck(avio_open(&m_output->pb, m_plan.output.c_str(), AVIO_FLAG_WRITE), "Could not write the output");
        AVDictionary* options = nullptr;
        // Makes the MP4 and MOV muxers move the index to the front when the file is finished, so
        // playback can begin before the whole file has arrived.
        if (m_plan.optimizeForNetwork)
            av_dict_set(&options, "movflags", "+faststart", 0);
        // The muxer may replace a stream's time base here, which is why the writing methods read
        // it from the stream for every packet.
        const int code = avformat_write_header(m_output.get(), &options);
        // Freed before the code is checked, so that a throw does not leak the options that were
        // not used.
        av_dict_free(&options);
        transcodeWriteCheck(code, "Could not write the output");
    }

    // A track copying a source stream: its parameters, turn and language.
    void addCopiedTrack(std::size_t sourceIndex, int streamIndex)
    {
        AVFormatContext* input = openSourceForParameters(sourceIndex);
        const AVStream* from = input->streams[streamIndex];
        AVStream* stream = avformat_new_stream(m_output.get(), nullptr);
        if (!stream)
            throw MediaTranscodeError("Could not make a track");
        transcodeCheck(avcodec_parameters_copy(stream->codecpar, from->codecpar), "Could not copy a track");
        // The tag belongs to the source's container and may be invalid in the new one; zero lets
        // the muxer choose.
        stream->codecpar->codec_tag = 0;
        // Apple's players expect HEVC in MP4 and MOV files under the tag hvc1.
        if (stream->codecpar->codec_id == AV_CODEC_ID_HEVC && m_plan.muxer != "matroska")
            stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        // Only a wish until the header is written.
        stream->time_base = from->time_base;
        stream->disposition = from->disposition;
        copyLanguage(from, stream);
        // Side data carries, among other things, the display matrix that turns the picture
        // upright.
        for (int i = 0; i < from->nb_side_data; ++i) {
            const AVPacketSideData& side = from->side_data[i];
            if (uint8_t* data = av_stream_new_side_data(stream, side.type, side.size))
                std::copy(side.data, side.data + side.size, data);
        }
        TranscodeTrack track;
        track.stream = stream;
        m_tracks.push_back(std::move(track));
    }

    static void copyLanguage(const AVStream* from, AVStream* to)
    {
        if (const AVDictionaryEntry* language = av_dict_get(from->metadata, "language", nullptr, 0))
            av_dict_set(&to->metadata, "language", language->value, 0);
        // A movie's timecode travels as a tag of its picture stream.
        if (const AVDictionaryEntry* timecode = av_dict_get(from->metadata, "timecode", nullptr, 0))
            av_dict_set(&to->metadata, "timecode", timecode->value, 0);
    }

    // Opens a source once and keeps it until the run ends, so several tracks can take their
    // parameters from it. It is separate from the input that writeSource reads, and the map keeps
    // ownership of the returned pointer.
    AVFormatContext* openSourceForParameters(std::size_t sourceIndex)
    {
        auto& slot = m_parameterSources[sourceIndex];
        if (!slot)
            slot = openSource(sourceIndex);
        return slot.get();
    }

    MediaInput openSource(std::size_t sourceIndex) const
    {
        AVFormatContext* raw = nullptr;
        const auto& path = m_plan.sources[sourceIndex];
        // Comes before the open, which could otherwise wait on a FIFO.
        requireRegularMediaFile(path);
        transcodeCheck(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), "Could not read " + path.filename().string());
        // From here the input is closed even if the next step throws; a failed open has already
        // freed its own context.
        MediaInput input(raw);
        // Reads some packets to fill in parameters the header lacks. They are buffered and still
        // come out of av_read_frame.
        transcodeCheck(avformat_find_stream_info(input.get(), nullptr), "Could not read " + path.filename().string());
        return input;
    }

    // `configure` runs before the encoder is opened, since size, format and time base are fixed
    // from then on. Options the encoder did not use stay in the dictionary, and the caller frees
    // them.
    MediaCodec openEncoder(const char* name, const std::function<void(AVCodecContext&)>& configure, AVDictionary** options)
    {
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (!codec)
            throw MediaTranscodeError(std::string("No encoder ") + name);
        MediaCodec encoder(avcodec_alloc_context3(codec));
        if (!encoder)
            throw std::bad_alloc();
        configure(*encoder);
        // Formats such as MP4 keep the codec's configuration in the header and not in the packets,
        // so the encoder must be told before it opens.
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        transcodeCheck(avcodec_open2(encoder.get(), codec, options), std::string("Could not start the encoder ") + name);
        return encoder;
    }

    void addVideoEncoder()
    {
        // Rounds down to an even number, as 4:2:0 pictures store colour at half size in both
        // directions: 1921 becomes 1920, and 1 is raised to 2.
        const int width = std::max(2, m_plan.renderSize.width() / 2 * 2);
        const int height = std::max(2, m_plan.renderSize.height() / 2 * 2);
        AVDictionary* options = nullptr;
        av_dict_set(&options, "crf", std::to_string(m_plan.videoQuality).c_str(), 0);
        av_dict_set(&options, "preset", "medium", 0);
        if (m_plan.videoEncoder == "libx265")
            av_dict_set(&options, "x265-params", "log-level=error", 0);
        // The nearest fraction whose terms are at most 60000, with a floor of one picture per
        // second: 29.97003 becomes 30000/1001.
        const AVRational rate = av_d2q(std::max(1.0, m_plan.frameRate), 60000);
        MediaCodec encoder = openEncoder(m_plan.videoEncoder.c_str(), [&](AVCodecContext& codec) {
            codec.width = width;
            codec.height = height;
            codec.pix_fmt = AV_PIX_FMT_YUV420P;
            codec.sample_aspect_ratio = { 1, 1 };
            // Pictures are placed by their own times in this base, so an uneven source rate is
            // kept; the frame rate set below does not add or drop pictures.
            codec.time_base = transcodeVideoTimeBase;
            codec.framerate = rate;
            // Zero lets the codec choose the number of threads.
            codec.thread_count = 0;
        }, &options);
        av_dict_free(&options);
        const MediaStreamInfo* video = m_infos.front().firstOf(MediaStreamType::video);
        // The first source's video stream supplies the language and timecode tags.
        AVStream* stream = addEncodedTrack(std::move(encoder), video ? openSourceForParameters(0)->streams[video->index] : nullptr);
        if (stream->codecpar->codec_id == AV_CODEC_ID_HEVC)
            stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        stream->avg_frame_rate = rate;
    }

    // A track written by `encoder`, with the language of the stream it comes from.
    AVStream* addEncodedTrack(MediaCodec encoder, const AVStream* from)
    {
        AVStream* stream = avformat_new_stream(m_output.get(), nullptr);
        if (!stream)
            throw MediaTranscodeError("Could not make a track");
        // Needs the opened encoder, because opening it is what fills in the configuration bytes.
        transcodeCheck(avcodec_parameters_from_context(stream->codecpar, encoder.get()), "Could not make a track");
        stream->time_base = encoder->time_base;
        if (from)
            copyLanguage(from, stream);
        TranscodeTrack track;
        track.stream = stream;
        track.encoder = std::move(encoder);
        m_tracks.push_back(std::move(track));
        return stream;
    }

    void addAudioEncoder(std::size_t owner, int streamIndex)
    {
        AVFormatContext* input = openSourceForParameters(owner);
        const AVCodecParameters& from = *input->streams[streamIndex]->codecpar;
        const AVCodec* codec = avcodec_find_encoder_by_name(m_plan.audioEncoder.c_str());
        if (!codec)
            throw MediaTranscodeError("No encoder " + m_plan.audioEncoder);
        // Keeps the source's rate if the encoder lists it, or if it has no list and so names no
        // limits. An unknown or unlisted rate becomes 48000: 44100 does so for an encoder that
        // lists 48000 but not 44100.
        int rate = from.sample_rate > 0 ? from.sample_rate : 48000;
        if (codec->supported_samplerates) {
            bool supported = false;
            for (const int* r = codec->supported_samplerates; *r; ++r)
                supported = supported || *r == rate;
            if (!supported)
                rate = 48000;
        }
        // An unknown count of 0 becomes mono and 12 channels become 8. The default layout for that
        // count is used, and the filter graph converts the sound to it.
        const int channels = std::clamp(from.ch_layout.nb_channels, 1, 8);
        AVDictionary* options = nullptr;
        MediaCodec encoder = openEncoder(m_plan.audioEncoder.c_str(), [&](AVCodecContext& context) {
            context.sample_rate = rate;
            av_channel_layout_default(&context.ch_layout, channels);
            // The encoder's first listed format serves as its default, with the loop below
            // choosing another for FLAC.
            context.sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
            // Sixteen-bit samples where the encoder can take them (FLAC's bit depth).
            if (codec->sample_fmts)
                for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
                    if (*f == AV_SAMPLE_FMT_S16 && m_plan.audioEncoder == "flac")
                        context.sample_fmt = *f;
            // One tick is one sample, which lets drainFilter add sample counts straight to times.
            context.time_base = { 1, rate };
            // Without a positive rate the encoder keeps its own default.
            if (m_plan.audioBitRate > 0)
                context.bit_rate = m_plan.audioBitRate;
        }, &options);
        av_dict_free(&options);
        addEncodedTrack(std::move(encoder), input->streams[streamIndex]);
    }

    // Every source stream that feeds a track, with the track it feeds.
    std::map<int, int> trackOfStreams(std::size_t sourceIndex) const
    {
        // Sound streams are matched by position: the second one of each source feeds the second
        // audio track. A source with fewer streams adds nothing to the remaining tracks, and
        // streams without an entry are skipped by writeSource.
        std::map<int, int> tracks;
        const MediaFileInfo& info = m_infos[sourceIndex];
        if (m_videoTrack >= 0)
            if (const MediaStreamInfo* video = info.firstOf(MediaStreamType::video))
                tracks[video->index] = m_videoTrack;
        const auto audio = info.streamsOf(MediaStreamType::audio);
        for (std::size_t j = 0; j < audio.size() && j < m_audioTracks.size(); ++j)
            tracks[audio[j].index] = m_audioTracks[j];
        if (sourceIndex == 0)
            for (const auto& [stream, track] : m_otherTracks)
                tracks[stream] = track;
        return tracks;
    }

    // Sends one source through to the output, beginning at `cursor`, and empties its decoders and
    // filters before returning so that the next source follows complete.
    void writeSource(std::size_t sourceIndex, std::int64_t cursor)
    {
        CurrentTask::checkCancellation();
        MediaInput input = openSource(sourceIndex);
        const std::int64_t start = input->start_time != AV_NOPTS_VALUE ? input->start_time : 0;
        // Takes away the file's own start time. With a cursor of 10,000,000 and a start of
        // 1,400,000 the shift is 8,600,000, so a packet at 1.4 seconds lands at 10.
        const std::int64_t shift = cursor - start; // AV_TIME_BASE units added to every time
        const std::map<int, int> tracks = trackOfStreams(sourceIndex);
        std::map<int, TranscodeDecoding> decodings;
        // Only tracks with an encoder need decoding. The probed streams are looked up by stream
        // index, so that list must hold every stream of the file in file order.
        for (const auto& [streamIndex, track] : tracks)
            if (m_tracks[track].encoder)
                decodings[streamIndex] = openDecoding(input.get(), m_infos[sourceIndex].streams[streamIndex].transform, streamIndex, m_tracks[track]);

        while (true) {
            CurrentTask::checkCancellation();
            const int code = av_read_frame(input.get(), m_packet.get());
            if (code == AVERROR_EOF)
                break;
            transcodeCheck(code, "Could not read " + m_plan.sources[sourceIndex].filename().string());
            const auto found = tracks.find(m_packet->stream_index);
            // The stream feeds no track; its packet is released before the next read.
            if (found == tracks.end()) {
                av_packet_unref(m_packet.get());
                continue;
            }
            const AVStream* from = input->streams[m_packet->stream_index];
            // Must run while the packet still has its source times, because writing a copied
            // packet changes them and gives the packet away.
            reportProgress(from, shift);
            TranscodeTrack& track = m_tracks[found->second];
            if (!track.encoder) {
                writeCopiedPacket(track, from, shift);
            } else {
                TranscodeDecoding& decoding = decodings[m_packet->stream_index];
                const int sent = avcodec_send_packet(decoding.decoder.get(), m_packet.get());
                // The decoder holds its own reference by now, and encodeFrame, reached through
                // drainDecoder, uses the same m_packet for its output.
                av_packet_unref(m_packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN))
                    continue; // a damaged packet costs its own frames only
                drainDecoder(decoding, track, shift);
            }
        }
        // Empties the chain from front to back: a null packet ends the decoder, its last frames go
        // into the graph, and a null frame then ends the graph. The encoder stays open for the
        // next source.
        for (auto& [streamIndex, decoding] : decodings) {
            avcodec_send_packet(decoding.decoder.get(), nullptr);
            drainDecoder(decoding, m_tracks[tracks.at(streamIndex)], shift);
            transcodeCheck(av_buffersrc_add_frame(decoding.source, nullptr), "Could not finish a stream");
            drainFilter(decoding, m_tracks[tracks.at(streamIndex)], shift);
        }
    }

    // Reports the packet's place in the whole output, from 0 to 1. Packets without a time are
    // passed over, as are runs whose total length is unknown.
    void reportProgress(const AVStream* from, std::int64_t shift)
    {
        if (!m_progress || m_totalSeconds <= 0 || m_packet->pts == AV_NOPTS_VALUE)
            return;
        const double seconds = static_cast<double>(m_packet->pts) * av_q2d(from->time_base) + static_cast<double>(shift) / AV_TIME_BASE;
        const double fraction = std::clamp(seconds / m_totalSeconds, 0.0, 1.0);
        // Calls back only after a gain of at least one percent, so values rise steadily although
        // tracks are interleaved. A final 1.0 is not certain, and the end is known from the
        // return.
        if (fraction >= m_reported + 0.01) {
            m_reported = fraction;
            m_progress(fraction);
        }
    }

    void writeCopiedPacket(TranscodeTrack& track, const AVStream* from, std::int64_t shift)
    {
        AVPacket& packet = *m_packet;
        // The shift in the source stream's ticks: 10,000,000 becomes 900,000 at 1/90000.
        const std::int64_t offset = av_rescale_q(shift, AV_TIME_BASE_Q, from->time_base);
        if (packet.pts != AV_NOPTS_VALUE)
            packet.pts += offset;
        if (packet.dts != AV_NOPTS_VALUE)
            packet.dts += offset;
        av_packet_rescale_ts(&packet, from->time_base, track.stream->time_base);
        // Where two sources meet, a decoding time may not step back.
        if (packet.dts != AV_NOPTS_VALUE) {
            // After a last time of 9000, a packet at 8990 or 9000 is written at 9001. Its
            // presentation time is then raised if it would fall before the decoding time, which
            // muxers refuse.
            if (track.lastDts != std::numeric_limits<std::int64_t>::min() && packet.dts <= track.lastDts)
                packet.dts = track.lastDts + 1;
            if (packet.pts != AV_NOPTS_VALUE && packet.pts < packet.dts)
                packet.pts = packet.dts;
            track.lastDts = packet.dts;
        }
        packet.stream_index = track.stream->index;
        // The byte position referred to the source file, so it is marked unknown.
        packet.pos = -1;
        ++track.frames;
        if (holdsLastPicture(track)) {
            // Each picture waits for the next one, so that the last can be lengthened.
            if (m_heldPicture->data)
                transcodeWriteCheck(av_interleaved_write_frame(m_output.get(), m_heldPicture.get()), "Could not write the output");
            // Moves the reference out and leaves m_packet blank for the next read.
            av_packet_move_ref(m_heldPicture.get(), &packet);
            return;
        }
        // The muxer takes over the packet's reference, so there is nothing to release afterwards.
        transcodeWriteCheck(av_interleaved_write_frame(m_output.get(), &packet), "Could not write the output");
    }

    // Compares addresses, so `track` must be the element of m_tracks itself and not a copy. An end
    // time of zero or less turns holding off.
    bool holdsLastPicture(const TranscodeTrack& track) const
    {
        return m_plan.copiedPicturesLastUntil > 0 && m_videoTrack >= 0 && &track == &m_tracks[m_videoTrack];
    }

    // The last copied picture, shown until the plan's end time when the pictures end before it.
    void writeHeldPicture()
    {
        // Empty when the plan sets no end time or no picture was copied.
        if (!m_heldPicture->data)
            return;
        AVPacket& packet = *m_heldPicture;
        const AVRational timeBase = m_tracks[m_videoTrack].stream->time_base;
        const std::int64_t end = av_rescale_q(std::llround(m_plan.copiedPicturesLastUntil * AV_TIME_BASE), AV_TIME_BASE_Q, timeBase);
        // Only lengthens, never shortens. With an end of 12 seconds at 1/600, which is 7200, a
        // picture at 7000 lasting 20 gets a duration of 200.
        if (packet.pts != AV_NOPTS_VALUE && packet.pts + std::max<std::int64_t>(packet.duration, 0) < end)
            packet.duration = end - packet.pts;
        transcodeWriteCheck(av_interleaved_write_frame(m_output.get(), &packet), "Could not write the output");
    }

    // `turn` shows the source's pictures upright.
    TranscodeDecoding openDecoding(AVFormatContext* input, const QTransform& turn, int streamIndex, const TranscodeTrack& track)
    {
        const AVStream* stream = input->streams[streamIndex];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec)
            throw MediaTranscodeError("No decoder for " + std::string(avcodec_get_name(stream->codecpar->codec_id)));
        TranscodeDecoding decoding;
        decoding.decoder.reset(avcodec_alloc_context3(codec));
        if (!decoding.decoder)
            throw std::bad_alloc();
        transcodeCheck(avcodec_parameters_to_context(decoding.decoder.get(), stream->codecpar), "Could not decode");
        // Tells the decoder the unit of the packet times it will be given.
        decoding.decoder->pkt_timebase = stream->time_base;
        decoding.decoder->thread_count = 0;
        transcodeCheck(avcodec_open2(decoding.decoder.get(), codec, nullptr), "Could not decode");
        // The graph is built after the decoder is opened because it needs the decoder's picture or
        // sample format, and it ends in the form the track's encoder expects.
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            buildVideoFilter(decoding, stream, turn, *track.encoder);
        else
            buildAudioFilter(decoding, stream, *track.encoder);
        return decoding;
    }

    // Puts the described filters between source and sink. The names look reversed because they are
    // seen from the description: its input "in" is fed by the output of the source, and its "out"
    // leads to the input of the sink.
    static void connectFilter(TranscodeDecoding& decoding, const std::string& description)
    {
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = decoding.source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = decoding.sink;
        int code = avfilter_graph_parse_ptr(decoding.graph.get(), description.c_str(), &inputs, &outputs, nullptr);
        // Parsing may change both lists, so what is left is freed here, before the check can
        // throw.
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        transcodeCheck(code, "Could not prepare the pictures");
        // Settles formats and sizes between the filters; frames can pass only after this.
        transcodeCheck(avfilter_graph_config(decoding.graph.get(), nullptr), "Could not prepare the pictures");
    }

    static void buildVideoFilter(TranscodeDecoding& decoding, const AVStream* stream, const QTransform& transform, const AVCodecContext& encoder)
    {
        decoding.graph.reset(avfilter_graph_alloc());
        const AVCodecParameters& par = *stream->codecpar;
        // A numerator of zero means the shape of the pixels is unknown, and they are taken as
        // square.
        const AVRational aspect = par.sample_aspect_ratio.num > 0 ? par.sample_aspect_ratio : AVRational { 1, 1 };
        const std::string arguments = "video_size=" + std::to_string(par.width) + "x" + std::to_string(par.height)
            + ":pix_fmt=" + std::to_string(decoding.decoder->pix_fmt) + ":time_base=" + std::to_string(stream->time_base.num) + "/"
            + std::to_string(stream->time_base.den) + ":pixel_aspect=" + std::to_string(aspect.num) + "/" + std::to_string(aspect.den);
        transcodeCheck(avfilter_graph_create_filter(&decoding.source, avfilter_get_by_name("buffer"), "in", arguments.c_str(), nullptr, decoding.graph.get()),
            "Could not prepare the pictures");
        transcodeCheck(avfilter_graph_create_filter(&decoding.sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, decoding.graph.get()),
            "Could not prepare the pictures");
        // The turn is put before the scaling, so that the fit is worked out for the upright
        // picture. The trailing comma joins it to the next filter, and no turn leaves the text
        // empty.
        std::string turn;
        switch (clockwiseQuarterTurns(transform)) {
        case 90: turn = "transpose=clock,"; break;
        case 180: turn = "hflip,vflip,"; break;
        case 270: turn = "transpose=cclock,"; break;
        default: break;
        }
        const std::string w = std::to_string(encoder.width), h = std::to_string(encoder.height);
        // Fits the picture inside the encoder's size and centres it on black: 640x480 into
        // 1920x1080 becomes 1440x1080 with bars of 240 on the left and right. Every source thus
        // reaches the shared encoder in one size and format.
        connectFilter(decoding, turn + "scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease,pad=" + w + ":" + h
                + ":(ow-iw)/2:(oh-ih)/2:black,setsar=1,format=yuv420p");
    }

    static void buildAudioFilter(TranscodeDecoding& decoding, const AVStream* stream, const AVCodecContext& encoder)
    {
        decoding.graph.reset(avfilter_graph_alloc());
        const AVCodecContext& decoder = *decoding.decoder;
        AVChannelLayout layout {};
        // Some streams give only a channel count without saying which speaker each channel is for.
        // The usual layout for that count is used then, as the filter needs a definite one.
        if (decoder.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || decoder.ch_layout.nb_channels == 0)
            av_channel_layout_default(&layout, std::max(1, decoder.ch_layout.nb_channels));
        else
            av_channel_layout_copy(&layout, &decoder.ch_layout);
        char layoutText[128] {};
        av_channel_layout_describe(&layout, layoutText, sizeof layoutText);
        av_channel_layout_uninit(&layout);
        const int rate = decoder.sample_rate > 0 ? decoder.sample_rate : stream->codecpar->sample_rate;
        const std::string arguments = "time_base=1/" + std::to_string(rate) + ":sample_rate=" + std::to_string(rate)
            + ":sample_fmt=" + av_get_sample_fmt_name(decoder.sample_fmt) + ":channel_layout=" + layoutText;
        transcodeCheck(avfilter_graph_create_filter(&decoding.source, avfilter_get_by_name("abuffer"), "in", arguments.c_str(), nullptr, decoding.graph.get()),
            "Could not prepare the sound");
        transcodeCheck(avfilter_graph_create_filter(&decoding.sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, decoding.graph.get()),
            "Could not prepare the sound");
        char outputLayout[128] {};
        av_channel_layout_describe(&encoder.ch_layout, outputLayout, sizeof outputLayout);
        // Converts rate, sample format and channels to those of the encoder, so that sources with
        // different sound can share one track.
        connectFilter(decoding, "aresample=" + std::to_string(encoder.sample_rate) + ",aformat=sample_fmts="
                + av_get_sample_fmt_name(encoder.sample_fmt) + ":sample_rates=" + std::to_string(encoder.sample_rate)
                + ":channel_layouts=" + outputLayout);
        // Encoders such as AAC want a fixed number of samples per frame, so the sink regroups the
        // sound. The size is known because the encoder is already open.
        if (encoder.frame_size > 0 && !(encoder.codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
            av_buffersink_set_frame_size(decoding.sink, static_cast<unsigned>(encoder.frame_size));
    }

    // Passes on every frame the decoder has ready and returns when it wants another packet or has
    // reached its end.
    void drainDecoder(TranscodeDecoding& decoding, TranscodeTrack& track, std::int64_t shift)
    {
        while (true) {
            const int code = avcodec_receive_frame(decoding.decoder.get(), m_frame.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return;
            if (code < 0)
                return; // a frame the decoder could not make is skipped
            m_frame->pts = m_frame->best_effort_timestamp;
            // The graph makes its own reference, which leaves m_frame to be released here.
            transcodeCheck(av_buffersrc_add_frame_flags(decoding.source, m_frame.get(), AV_BUFFERSRC_FLAG_KEEP_REF), "Could not prepare a frame");
            av_frame_unref(m_frame.get());
            // Taken out after each frame, so finished frames do not pile up in the graph.
            drainFilter(decoding, track, shift);
        }
    }

    // Gives each filtered frame its place on the output timeline and hands it to the encoder,
    // keeping the times of a track rising even across sources.
    void drainFilter(TranscodeDecoding& decoding, TranscodeTrack& track, std::int64_t shift)
    {
        while (true) {
            const int code = av_buffersink_get_frame(decoding.sink, m_filtered.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return;
            transcodeCheck(code, "Could not prepare a frame");
            const AVRational from = av_buffersink_get_time_base(decoding.sink);
            const AVRational to = track.encoder->time_base;
            // Goes from the sink's time base to the encoder's and adds the source's shift. A
            // picture at 3000 in 1/90000 gives 2000 in 1/60000, and a shift of 8,600,000 adds
            // 516,000.
            std::int64_t pts = m_filtered->pts == AV_NOPTS_VALUE ? track.nextPts : av_rescale_q(m_filtered->pts, from, to) + av_rescale_q(shift, AV_TIME_BASE_Q, to);
            const bool isVideo = track.encoder->codec_type == AVMEDIA_TYPE_VIDEO;
            if (track.nextPts != std::numeric_limits<std::int64_t>::min() && pts < track.nextPts) {
                if (isVideo) {
                    av_frame_unref(m_filtered.get());
                    continue; // two pictures for one time: the first stays
                }
                // Sound is moved later and not dropped, so no samples are lost: after 1024 samples
                // at 48000, a frame timed 49000 starts at 49024. A frame that comes later than
                // expected keeps its time.
                pts = track.nextPts;
            }
            m_filtered->pts = pts;
            // Clears the source's picture type, which the encoder could otherwise take as an order
            // to make the same kind of picture.
            m_filtered->pict_type = AV_PICTURE_TYPE_NONE;
            // The next sound may start where these samples end; a picture only has to be at least
            // one tick later.
            track.nextPts = pts + (isVideo ? 1 : m_filtered->nb_samples);
            encodeFrame(track, m_filtered.get());
            av_frame_unref(m_filtered.get());
        }
    }

    // Encodes one frame, or flushes the encoder when `frame` is null. One frame can yield no
    // packet or several, since encoders hold pictures back to reorder them, so packets are fetched
    // until none is ready.
    void encodeFrame(TranscodeTrack& track, AVFrame* frame)
    {
        if (frame)
            track.frames += track.encoder->codec_type == AVMEDIA_TYPE_AUDIO ? frame->nb_samples : 1;
        transcodeCheck(avcodec_send_frame(track.encoder.get(), frame), "Could not encode");
        while (true) {
            const int code = avcodec_receive_packet(track.encoder.get(), m_packet.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return;
            transcodeCheck(code, "Could not encode");
            // The muxer expects its own time base, which can differ from the encoder's.
            av_packet_rescale_ts(m_packet.get(), track.encoder->time_base, track.stream->time_base);
            m_packet->stream_index = track.stream->index;
            transcodeWriteCheck(av_interleaved_write_frame(m_output.get(), m_packet.get()), "Could not write the output");
        }
    }

    const MediaTranscodePlan& m_plan;
    const std::function<void(double)>& m_progress;
    // In the order of the plan's sources, with the same indexes.
    std::vector<MediaFileInfo> m_infos;
    double m_totalSeconds = 0;
    double m_reported = 0;
    MediaOutput m_output;
    // Complete once openOutput returns; the writing methods hold references into it, so it must
    // not grow later.
    std::vector<TranscodeTrack> m_tracks;
    // -1 when the output has no pictures.
    int m_videoTrack = -1;
    // The position in this list is the position of the sound stream within a source; the value is
    // the index in m_tracks.
    std::vector<int> m_audioTracks;
    std::map<int, int> m_otherTracks; // source stream of the single source -> track
    std::map<std::size_t, MediaInput> m_parameterSources;
    // Used both for packets read from a source and for packets coming out of an encoder.
    MediaPacket m_packet;
    // The latest copied picture, written when the next one arrives or by writeHeldPicture.
    MediaPacket m_heldPicture = makeMediaPacket();
    MediaFrame m_frame;
    MediaFrame m_filtered;
};

}

// The log level set here holds for the whole process, not just for this call.
MediaTranscodeResult transcodeMedia(const MediaTranscodePlan& plan, const std::function<void(double)>& progress)
{
    // openOutput relies on there being a first source.
    if (plan.sources.empty())
        throw MediaTranscodeError("Nothing to write");
    // The encoders' statistics lines are noise in the log; their errors still show.
    av_log_set_level(AV_LOG_ERROR);
    MediaTranscodeRun run(plan, progress);
    return run.run();
}

}
