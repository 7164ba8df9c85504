#include "KivoVesk/VideoEdit/MovieFrameReader.h"

#include "KivoVesk/Recording/PictureScaler.h"
#include "KivoVesk/Recording/VideoColourMatrix.h"
#include "KivoVesk/VideoEdit/ConvertedPictureMemory.h"
#include "KivoVesk/VideoEdit/MediaFileError.h"
#include "KivoVesk/VideoEdit/MovieContainer.h"
#include "KivoVesk/VideoEdit/MovieContainerHandoff.h"
#include "KivoVesk/VideoEdit/MovieCut.h"
#include "KivoVesk/VideoEdit/MovieCutSentence.h"
#include "KivoVesk/VideoEdit/MoviePictureHalving.h"
#include "KivoVesk/VideoEdit/MoviePictureMemory.h"
#include "KivoVesk/VideoEdit/MoviePieces.h"
#include "KivoVesk/VideoEdit/MovieStreamSeek.h"
#include "KivoVesk/VideoEdit/VideoEditError.h"
#include "KivoVesk/VeskStrings.h"
#include "Platform/Localization.h"
#include "Platform/NameInSentence.h"

#include <QtGui/QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace kivo {

QTransform movieDisplayTransform(const AVStream* stream)
{
    const auto* matrix = reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return {};
    // The display matrix maps a stored pixel (x, y) to (a x + c y, b x + d y)
    // in 16.16 fixed point, as QTransform(a, b, c, d) does. Only its quarter
    // turns and mirrors are taken (what phones and cameras write), by the signs
    // of its entries, so that pictures turn pixel for pixel at their own size:
    // its scale is left out, and a shear or a turn by another angle shows the
    // pictures as stored. Any matrix would otherwise make pictures of any size
    // from a few bytes of a file.
    const double a = matrix[0], b = matrix[1], c = matrix[3], d = matrix[4];
    const double largest = std::max({ std::fabs(a), std::fabs(b), std::fabs(c), std::fabs(d) });
    if (largest == 0)
        return {};
    const auto sign = [&](double value) { return std::fabs(value) < largest * 1e-3 ? 0.0 : value > 0 ? 1.0 : -1.0; };
    const double sa = sign(a), sb = sign(b), sc = sign(c), sd = sign(d);
    const bool upright = sb == 0 && sc == 0 && sa != 0 && sd != 0;
    const bool quarterTurn = sa == 0 && sd == 0 && sb != 0 && sc != 0;
    if (!upright && !quarterTurn)
        return {};
    return QTransform(sa, sb, sc, sd, 0, 0);
}

namespace {

// Whether an H.264 stream's first picture in an MP4 or QuickTime file is cut
// into several slices, read from the file where the index places it (the
// demuxer reads each packet from its own position; the file's position is put
// back). libx264's `zerolatency`, as our recorder uses it, cuts every picture
// into one slice per encoder thread.
bool movieFirstPictureHasSlices(AVFormatContext& format, AVStream& stream)
{
    const AVCodecParameters& codec = *stream.codecpar;
    const bool lengthPrefixed = codec.extradata_size >= 5 && codec.extradata[0] == 1; // avcC
    if (codec.codec_id != AV_CODEC_ID_H264 || !lengthPrefixed || !format.pb || !format.iformat
        || std::string_view(format.iformat->name).substr(0, 4) != "mov,")
        return false;
    const AVIndexEntry* entry = avformat_index_get_entry(&stream, 0);
    if (!entry || entry->size <= 0)
        return false;
    const int lengthSize = (codec.extradata[4] & 3) + 1;
    AVIOContext* file = format.pb;
    const int64_t back = avio_tell(file);
    int slices = 0;
    if (avio_seek(file, entry->pos, SEEK_SET) == entry->pos) {
        int64_t offset = 0;
        while (slices < 2 && offset + lengthSize + 1 <= entry->size) {
            unsigned char head[5];
            if (avio_read(file, head, lengthSize + 1) != lengthSize + 1)
                break;
            std::uint32_t length = 0;
            for (int i = 0; i < lengthSize; ++i)
                length = (length << 8) | head[i];
            const int unitType = head[lengthSize] & 0x1f;
            if (unitType == 1 || unitType == 5) // a slice of a picture
                ++slices;
            if (length == 0 || avio_skip(file, int64_t(length) - 1) < 0)
                break;
            offset += lengthSize + int64_t(length);
        }
    }
    avio_seek(file, back, SEEK_SET);
    return slices >= 2;
}

// Whether the decoder may drop a packet sent while passing over (pictures
// nothing refers to): an H.264 picture in length-prefixed units says so in its
// first slice's header (our recordings refer to every picture, so nothing is
// dropped and every picture decoded on the way can be kept); of other formats,
// any packet may be.
bool moviePacketMayBeDropped(const AVCodecParameters& codec, const AVPacket& packet)
{
    const bool lengthPrefixed = codec.extradata_size >= 5 && codec.extradata[0] == 1; // avcC
    if (codec.codec_id != AV_CODEC_ID_H264 || !lengthPrefixed || !packet.data)
        return true;
    const int lengthSize = (codec.extradata[4] & 3) + 1;
    int64_t offset = 0;
    while (offset + lengthSize < packet.size) {
        std::uint32_t length = 0;
        for (int i = 0; i < lengthSize; ++i)
            length = (length << 8) | packet.data[offset + i];
        const unsigned char header = packet.data[offset + lengthSize];
        const int unitType = header & 0x1f;
        if (unitType == 1 || unitType == 5)
            return (header & 0x60) == 0; // nal_ref_idc 0: nothing refers to it
        if (length == 0)
            break;
        offset += lengthSize + int64_t(length);
    }
    return true;
}

// Whether a stream's pictures are MPEG-1 or MPEG-2, whose decoder takes any
// start code after a picture's own slices in its packet for another slice of
// it: a piece of another kind joined after the last picture with cat (H.264,
// whose units begin with start codes too) puts its first units there. Its
// threads, which decode a picture's slices once all are read, then hand the
// picture out undecoded (the memory it was given: black, or an older
// picture); one thread decodes its slices as they come and passes over
// those that are no slices of it. Such pictures decode quickly on one.
bool movieSlicesMayRunOn(const AVCodecParameters& codec)
{
    return codec.codec_id == AV_CODEC_ID_MPEG2VIDEO || codec.codec_id == AV_CODEC_ID_MPEG1VIDEO;
}

std::shared_ptr<const AVFrame> movieFrameReference(const AVFrame* picture)
{
    AVFrame* kept = picture && picture->data[0] ? av_frame_clone(picture) : nullptr;
    if (!kept)
        return nullptr;
    return std::shared_ptr<const AVFrame>(kept, [](const AVFrame* frame) {
        AVFrame* owned = const_cast<AVFrame*>(frame);
        av_frame_free(&owned);
    });
}

}

struct MovieFrameReader::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    // Where the pictures are decoded into: ended after the codec.
    std::unique_ptr<MoviePictureMemory> pictureMemory;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* previous = nullptr; // the picture decoded before `frame`
    AVPacket* packet = nullptr;
    // What the last seek read to find its key packet: that packet (1), to be
    // decoded first, or the error reading met (negative), reported next.
    AVPacket* landing = nullptr;
    int landingCode = 0;
    PictureScaler scaler;
    SwrContext* resampler = nullptr;
    bool inputEnded = false;
    bool slicedThreads = false;
    std::string name;
    // The movie's zero in seconds: the earliest start of its streams, so that a
    // stream that starts late (sound 2 s after the picture) keeps its offset.
    double movieStart = 0;
    // How a picture is turned for display (a phone video stored sideways).
    QTransform display;
    // The matrix a picture that names none is read by, for the whole stream:
    // the one players assume for its first picture's size, not each picture's
    // (where the size changes midway, the colours stay).
    int untaggedMatrix = 0;
    // The box converted pictures fit in as they show (empty: whole pictures).
    QSize limit;
    // Pictures converted to half their size or less are halved first.
    MoviePictureHalving halving;
    // The converted pictures' memory, used again as pictures end.
    ConvertedPictureMemory converted;
    // While passing over after a seek: packets showing before this time (in
    // the stream's time base) may be dropped when nothing refers to them.
    std::optional<int64_t> passOverBefore;
    // The latest time (the stream's time base) of a packet sent while passing
    // over that the decoder may have dropped.
    std::optional<int64_t> latestPassedOver;
    // Passing over wherever the packets lie (setPassingOver).
    bool passingOver = false;
    // Where the file is cut short (read at the start), and whether the
    // stream ends there rather than fail (setEndsAtCut).
    std::optional<MovieStreamCut> cut;
    bool endsAtCut = false;
    // A decoded picture or sound at or past the cut's end was met: the
    // stream has ended until the next seek.
    bool pastCut = false;
    // A movie joined from pieces whose clocks restart: the stream's packets
    // are moved on to its one continuous clock (none for one piece), each by
    // its piece, known by where the packet lies in the file (the last place
    // said, for a packet the file places nowhere).
    std::shared_ptr<const MoviePieces> pieces;
    std::int64_t lastPosition = 0;
    // Where the sound decoded since the last seek ends: sound with no time of
    // its own follows on from there. The samples split from one packet carry
    // none where the probe could not say the sound's rate (a stream announced
    // only in a later piece's tables), and each read as the movie's start.
    std::optional<double> soundEnd;

    ~State()
    {
        swr_free(&resampler);
        av_frame_free(&frame);
        av_frame_free(&previous);
        av_packet_free(&packet);
        av_packet_free(&landing);
        avcodec_free_context(&codec);
        pictureMemory.reset();
        if (format)
            avformat_close_input(&format);
    }

    // The next decoded frame of the stream, or false at the end.
    bool receive()
    {
        while (!pastCut) {
            int code = avcodec_receive_frame(codec, frame);
            if (code == 0 && endsAtCut && cut && frameTimestamp(frame) >= cut->end) {
                // Shown after a picture the file no longer holds: never shown.
                av_frame_unref(frame);
                pastCut = true;
                return false;
            }
            if (code == 0)
                return true;
            if (code == AVERROR_EOF)
                return false;
            if (inputEnded)
                return false;
            bool sent = false;
            while (!sent) {
                if (int code = readPacket(); code < 0) {
                    // Only the end of the file ends the stream: a read error, or a
                    // file cut short of what its index names, is no end. Where
                    // the file is cut short and the stream ends there, the
                    // packet it holds in part may fail to read.
                    if (code != AVERROR_EOF && !(endsAtCut && cut))
                        throw MediaFileError::fromCode(name, code);
                    if (!endsAtCut && cut)
                        throw MediaFileError(movieCutSentence(name, movieHasSampleIndex(*format)));
                    endInput();
                    break;
                }
                if (packet->stream_index == stream->index && endsAtCut && cut && cut->firstMissing && packet->dts != AV_NOPTS_VALUE
                    && packet->dts >= *cut->firstMissing) {
                    // The first sample the file no longer holds whole: the stream ends here.
                    av_packet_unref(packet);
                    endInput();
                    break;
                }
                if (packet->stream_index == stream->index) {
                    choosePassOver();
                    avcodec_send_packet(codec, packet);
                    sent = true;
                }
                av_packet_unref(packet);
            }
        }
        return false;
    }

    int readPacket()
    {
        const int code = std::exchange(landingCode, 0);
        if (code > 0) {
            av_packet_move_ref(packet, landing);
            return 0;
        }
        const int read = code < 0 ? code : av_read_frame(format, packet);
        if (read >= 0 && pieces && packet->stream_index == stream->index)
            moveOntoPiecesClock(*packet);
        return read;
    }

    // The ticks (the stream's time base) a packet at `position` is moved by.
    std::int64_t pieceShift(std::int64_t position) const
    {
        return pieces ? std::llround(pieces->shiftAt(stream->index, position) / av_q2d(stream->time_base)) : 0;
    }

    void moveOntoPiecesClock(AVPacket& read)
    {
        if (read.pos >= 0)
            lastPosition = read.pos;
        const std::int64_t shift = pieceShift(lastPosition);
        if (read.pts != AV_NOPTS_VALUE)
            read.pts += shift;
        if (read.dts != AV_NOPTS_VALUE)
            read.dts += shift;
    }

    // A packet well before the time headed for may be dropped by the decoder
    // when nothing refers to it; from the first packet near that time on, every
    // picture is decoded. A B-frame that shows at the time comes after its later
    // anchor in the file, which lies past the time and so ends the passing over.
    void choosePassOver()
    {
        const bool beforeTime = passOverBefore && packet->pts != AV_NOPTS_VALUE && packet->pts < *passOverBefore;
        if (!beforeTime)
            passOverBefore.reset();
        const bool passing = beforeTime || (passingOver && packet->pts != AV_NOPTS_VALUE);
        if (passing && moviePacketMayBeDropped(*stream->codecpar, *packet))
            latestPassedOver = std::max(latestPassedOver.value_or(packet->pts), packet->pts);
        codec->skip_frame = passing ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    }

    void endInput()
    {
        inputEnded = true;
        avcodec_send_packet(codec, nullptr);
    }

    static int64_t frameTimestamp(const AVFrame* picture)
    {
        return picture->best_effort_timestamp != AV_NOPTS_VALUE ? picture->best_effort_timestamp : picture->pts;
    }

    VideoColourTags colours(const AVFrame& picture) const
    {
        return { picture.color_primaries, picture.color_trc,
            videoMatrixIsConvertible(picture.colorspace) ? static_cast<int>(picture.colorspace) : untaggedMatrix };
    }

    double frameTime(const AVFrame* picture) const
    {
        const int64_t pts = frameTimestamp(picture);
        return pts == AV_NOPTS_VALUE ? 0 : static_cast<double>(pts) * av_q2d(stream->time_base) - movieStart;
    }

    // The size a stored picture of `width` x `height` is converted to: within
    // the limit as it shows, its aspect kept, never larger than it is. The
    // display turns it only by quarter turns and mirrors (movieDisplayTransform).
    QSize convertedSize(int width, int height) const
    {
        const QSize whole(width, height);
        const bool quarterTurn = display.m11() == 0 && display.m22() == 0;
        if (limit.isEmpty())
            return whole;
        const QSize shown = quarterTurn ? whole.transposed() : whole;
        if (shown.width() <= limit.width() && shown.height() <= limit.height())
            return whole;
        const QSizeF fitted = QSizeF(shown).scaled(QSizeF(limit), Qt::KeepAspectRatio);
        const QSize rounded(std::max(1, static_cast<int>(std::lround(fitted.width()))), std::max(1, static_cast<int>(std::lround(fitted.height()))));
        return quarterTurn ? rounded.transposed() : rounded;
    }

    // A picture format the converter cannot read is refused by name rather than
    // handed to a converter that does not exist.
    void requireConvertible(int pixelFormat) const
    {
        const auto format = static_cast<AVPixelFormat>(pixelFormat);
        if (format == AV_PIX_FMT_NONE || sws_isSupportedInput(format))
            return;
        const char* formatName = av_get_pix_fmt_name(format);
        throw MediaFileError(
            fillingPlaceholders(veskString("%@: the picture format %@ cannot be read"), { name, formatName ? formatName : "unknown" }));
    }
};

MovieFrameReader::MovieFrameReader(
    const std::filesystem::path& file, Kind kind, int decoderThreads, MovieContainerHandoff* opened, Threading threading)
    : m_state(std::make_unique<State>())
{
    auto& s = *m_state;
    s.name = file.filename().string();
    const std::string& name = s.name;
    s.format = opened ? opened->take(file) : nullptr;
    if (!s.format)
        s.format = openMovieContainer(file, name);
    s.movieStart = movieContainerStart(*s.format);
    const AVCodec* decoder = nullptr;
    int index = movieStreamToRead(*s.format, kind == Kind::audio, &decoder);
    if (index < 0) {
        if (kind == Kind::video)
            throw VideoEditError(VideoEditError::Case::noVideoTrack, name);
        return;
    }
    s.stream = s.format->streams[index];
    // The other streams' packets are passed over in the file, never read.
    for (unsigned i = 0; i < s.format->nb_streams; ++i)
        if (static_cast<int>(i) != index)
            s.format->streams[i]->discard = AVDISCARD_ALL;
    s.codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(s.codec, s.stream->codecpar);
    if (kind == Kind::video && decoderThreads != 1 && !movieSlicesMayRunOn(*s.stream->codecpar)) {
        s.codec->thread_count = std::max(0, decoderThreads);
        // Pictures cut into slices are decoded a picture at a time, its slices
        // at once: the first picture comes out without waiting for the next
        // ones, and without a set of pictures (and their fresh memory) per
        // thread. Others are decoded several pictures at once.
        s.slicedThreads = threading == Threading::slicesWhenCut && movieFirstPictureHasSlices(*s.format, *s.stream);
        s.codec->thread_type = s.slicedThreads ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    if (kind == Kind::video)
        s.pictureMemory = std::make_unique<MoviePictureMemory>(s.codec);
    if (int code = avcodec_open2(s.codec, decoder, nullptr); code < 0)
        throw MediaFileError::fromCode(name, code);
    if (kind == Kind::video) {
        s.requireConvertible(s.codec->pix_fmt);
        s.display = movieDisplayTransform(s.stream);
        s.untaggedMatrix = assumedVideoMatrix(s.stream->codecpar->width, s.stream->codecpar->height);
    }
    s.cut = movieStreamCut(*s.format, *s.stream);
    s.pieces = MoviePieces::of(*s.format);
    if (s.pieces && s.cut) {
        // Only the last piece can be cut short.
        const std::int64_t shift = s.pieceShift(INT64_MAX);
        s.cut->end += shift;
        if (s.cut->firstMissing)
            *s.cut->firstMissing += shift;
    }
    s.frame = av_frame_alloc();
    s.previous = av_frame_alloc();
    s.packet = av_packet_alloc();
    s.landing = av_packet_alloc();
}

std::optional<double> MovieFrameReader::movieCutAt() const
{
    const auto& s = *m_state;
    std::optional<double> cut = s.format ? movieCut(*s.format) : std::nullopt;
    if (cut && s.pieces && s.stream)
        *cut += s.pieces->shiftAt(s.stream->index, INT64_MAX);
    return cut;
}

bool MovieFrameReader::keepsSampleIndex() const
{
    return m_state->format && movieHasSampleIndex(*m_state->format);
}

std::optional<double> MovieFrameReader::cutAt() const
{
    const auto& s = *m_state;
    if (!s.stream || !s.cut)
        return std::nullopt;
    return movieCutSeconds(*s.format, *s.stream, *s.cut);
}

void MovieFrameReader::setEndsAtCut(bool ends)
{
    m_state->endsAtCut = ends;
}

MovieFrameReader::~MovieFrameReader() = default;

bool MovieFrameReader::passedOverAfter(double seconds) const
{
    const auto& s = *m_state;
    return s.stream && s.latestPassedOver && static_cast<double>(*s.latestPassedOver) * av_q2d(s.stream->time_base) - s.movieStart > seconds;
}

void MovieFrameReader::setPassingOver(bool passing)
{
    m_state->passingOver = passing;
}

bool MovieFrameReader::threadsShareEachPicture() const
{
    return m_state->slicedThreads;
}

bool MovieFrameReader::hasStream() const
{
    return m_state->stream != nullptr;
}

void MovieFrameReader::seek(double seconds, bool passOver)
{
    auto& s = *m_state;
    if (!s.stream)
        return;
    int64_t target = static_cast<int64_t>(std::floor((seconds + s.movieStart) / av_q2d(s.stream->time_base)));
    // At or past the cut of a stream that ends there the file holds nothing
    // to land on: the key picture before the cut is the place.
    if (s.endsAtCut && s.cut)
        target = std::min(target, std::min(s.cut->end, s.cut->firstMissing.value_or(INT64_MAX)) - 1);
    if (s.pieces) {
        // Each piece's clock names the time too: the pieces' own key pictures
        // say where it lies. Sound is read from a second before, as a file
        // holds it near its pictures, not at them.
        const double lead = s.stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? 1.0 : 0.0;
        s.lastPosition = s.pieces->keyPositionBefore(s.stream->index, static_cast<double>(target) * av_q2d(s.stream->time_base) - lead);
        av_packet_unref(s.landing);
        s.landingCode = std::min(0, av_seek_frame(s.format, -1, s.lastPosition, AVSEEK_FLAG_BYTE));
    } else {
        s.landingCode = seekMovieStreamToKeyPacket(*s.format, *s.stream, target, *s.landing);
    }
    s.passOverBefore.reset();
    s.latestPassedOver.reset();
    if (passOver) {
        // A few frames of room: the picture showing at the time, and those the
        // decoder hands out around it, are always decoded.
        const AVRational rate = s.stream->avg_frame_rate.num > 0 ? s.stream->avg_frame_rate : AVRational { 30, 1 };
        const double room = std::max(0.1, 3 / av_q2d(rate));
        s.passOverBefore = static_cast<int64_t>(std::floor((seconds - room + s.movieStart) / av_q2d(s.stream->time_base)));
    }
    avcodec_flush_buffers(s.codec);
    s.pastCut = false;
    s.soundEnd.reset();
    av_frame_unref(s.frame);
    if (s.previous)
        av_frame_unref(s.previous);
    s.inputEnded = false;
}

std::optional<MovieFrameReader::VideoFrame> MovieFrameReader::nextVideo()
{
    if (!decodeVideo())
        return std::nullopt;
    return decodedVideo();
}

std::optional<double> MovieFrameReader::decodeVideo()
{
    auto& s = *m_state;
    if (!s.stream)
        return std::nullopt;
    av_frame_unref(s.previous);
    av_frame_move_ref(s.previous, s.frame);
    if (!s.receive()) {
        // The end: the last picture stays the latest.
        av_frame_move_ref(s.frame, s.previous);
        return std::nullopt;
    }
    return s.frameTime(s.frame);
}

std::optional<MovieFrameReader::VideoFrame> MovieFrameReader::decodedVideo(bool previous)
{
    auto& s = *m_state;
    const AVFrame* picture = previous ? s.previous : s.frame;
    if (!s.stream || !picture || !picture->data[0])
        return std::nullopt;
    return convertedVideo(previous);
}

std::optional<MovieFrameReader::VideoFrame> MovieFrameReader::nextVideoFrom(double seconds, double tolerance)
{
    auto& s = *m_state;
    if (!s.stream)
        return std::nullopt;
    while (s.receive()) {
        if (s.frameTime(s.frame) >= seconds - tolerance)
            return convertedVideo(false);
    }
    return std::nullopt;
}

MovieFrameReader::VideoFrame MovieFrameReader::convertedVideo(bool previous)
{
    auto& s = *m_state;
    const AVFrame* picture = previous ? s.previous : s.frame;
    VideoFrame out;
    out.time = s.frameTime(picture);
    if (!s.limit.isEmpty())
        out.decoded = movieFrameReference(picture);
    out.image = convertPicture(*picture);
    return out;
}

std::shared_ptr<const AVFrame> MovieFrameReader::decodedPicture(bool previous) const
{
    const auto& s = *m_state;
    return s.stream ? movieFrameReference(previous ? s.previous : s.frame) : nullptr;
}

double MovieFrameReader::pictureTime(const AVFrame& picture) const
{
    return m_state->frameTime(&picture);
}

MovieFrameReader::VideoFrame MovieFrameReader::convertedFrame(std::shared_ptr<const AVFrame> picture)
{
    VideoFrame out;
    out.time = m_state->frameTime(picture.get());
    out.image = convertPicture(*picture);
    if (!m_state->limit.isEmpty())
        out.decoded = std::move(picture);
    return out;
}

QImage MovieFrameReader::convertPicture(const AVFrame& picture)
{
    auto& s = *m_state;
    const QSize size = s.convertedSize(picture.width, picture.height);
    QImage image = s.converted.picture(size);
    s.requireConvertible(picture.format);
    const AVFrame& source = s.halving.reduced(picture, size);
    // Back to RGB by the matrix the movie is tagged with (our recordings: BT.709).
    const int matrix = scalerColourMatrix(s.colours(picture).matrix);
    SwsContext* scaler = s.scaler.prepare({ source.width, source.height, source.format, size.width(), size.height(), AV_PIX_FMT_BGRA, matrix,
        picture.color_range == AVCOL_RANGE_JPEG, SWS_CS_DEFAULT, true });
    if (!scaler)
        throw MediaFileError(fillingPlaceholders(veskString("%@: the pictures cannot be converted"), { s.name }));
    uint8_t* planes[1] = { image.bits() };
    int strides[1] = { static_cast<int>(image.bytesPerLine()) };
    sws_scale(scaler, source.data, source.linesize, 0, source.height, planes, strides);
    if (!s.display.isIdentity())
        image = image.transformed(s.display, Qt::FastTransformation);
    return image;
}

void MovieFrameReader::setPictureLimit(const QSize& fit)
{
    m_state->limit = fit.isValid() ? fit : QSize();
}

void MovieFrameReader::refit(VideoFrame& frame)
{
    auto& s = *m_state;
    if (!frame.decoded || frame.image.isNull())
        return;
    const QSize stored = s.convertedSize(frame.decoded->width, frame.decoded->height);
    const bool quarterTurn = s.display.m11() == 0 && s.display.m22() == 0;
    if ((quarterTurn ? stored.transposed() : stored) != frame.image.size())
        frame.image = convertPicture(*frame.decoded);
}

std::uint64_t MovieFrameReader::pictureHalvings() const
{
    return m_state->halving.halvings();
}

std::uint64_t MovieFrameReader::freshConvertedPictures() const
{
    return m_state->converted.freshPictures();
}

std::uint64_t MovieFrameReader::hugePictureBlocks() const
{
    return m_state->pictureMemory ? m_state->pictureMemory->hugeBlocks() : 0;
}

std::optional<double> MovieFrameReader::keyPictureBefore(double seconds) const
{
    return keyPictureNear(seconds, AVSEEK_FLAG_BACKWARD);
}

std::optional<double> MovieFrameReader::keyPictureAfter(double seconds) const
{
    return keyPictureNear(seconds, 0);
}

std::optional<double> MovieFrameReader::keyPictureNear(double seconds, int direction) const
{
    const auto& s = *m_state;
    if (!s.stream || !movieContainerIndexesKeyPictures(*s.format))
        return std::nullopt;
    int64_t target = static_cast<int64_t>(std::floor((seconds + s.movieStart) / av_q2d(s.stream->time_base)));
    // Where the stream ends at a cut, a key picture the file no longer holds
    // (or that would show after one it does not) is never one to go to.
    const auto held = [&](const AVIndexEntry& entry) {
        return !s.endsAtCut || !s.cut || (entry.timestamp < s.cut->end && entry.timestamp < s.cut->firstMissing.value_or(INT64_MAX));
    };
    while (true) {
        const int index = av_index_search_timestamp(s.stream, target, direction);
        const AVIndexEntry* entry = index < 0 ? nullptr : avformat_index_get_entry(s.stream, index);
        if (!entry || (!held(*entry) && direction != AVSEEK_FLAG_BACKWARD))
            return std::nullopt;
        if (held(*entry))
            return static_cast<double>(entry->timestamp) * av_q2d(s.stream->time_base) - s.movieStart;
        target = entry->timestamp - 1;
    }
}

std::optional<MovieFrameReader::VideoPlanes> MovieFrameReader::decodedPlanes() const
{
    const auto& s = *m_state;
    const AVFrame* picture = s.frame;
    if (!s.stream || !picture || !picture->data[0] || picture->format != AV_PIX_FMT_YUV420P || picture->linesize[1] != picture->linesize[2]
        || picture->color_range == AVCOL_RANGE_JPEG || !s.display.isIdentity())
        return std::nullopt;
    VideoPlanes out;
    out.time = s.frameTime(picture);
    out.planes = { picture->data[0], picture->linesize[0], picture->data[1], picture->data[2], picture->linesize[1], 1, picture->width,
        picture->height };
    out.colour = s.colours(*picture);
    return out;
}

std::optional<VideoColourTags> MovieFrameReader::decodedColours() const
{
    const auto& s = *m_state;
    if (!s.stream || !s.frame || !s.frame->data[0])
        return std::nullopt;
    return s.colours(*s.frame);
}

std::optional<AudioSampleBuffer> MovieFrameReader::nextAudio()
{
    auto& s = *m_state;
    if (!s.stream || !s.receive())
        return std::nullopt;
    if (!s.resampler) {
        AVChannelLayout stereo {};
        av_channel_layout_default(&stereo, 2);
        swr_alloc_set_opts2(&s.resampler, &stereo, AV_SAMPLE_FMT_FLT, 48000, &s.frame->ch_layout, static_cast<AVSampleFormat>(s.frame->format),
            s.frame->sample_rate, 0, nullptr);
        swr_init(s.resampler);
    }
    AudioSampleBuffer out;
    const bool timed = State::frameTimestamp(s.frame) != AV_NOPTS_VALUE;
    const double time = timed || !s.soundEnd ? s.frameTime(s.frame) : *s.soundEnd;
    if (s.frame->sample_rate > 0)
        s.soundEnd = time + static_cast<double>(s.frame->nb_samples) / s.frame->sample_rate;
    out.presentationTime = MediaTime::fromSeconds(time, 48000);
    int capacity = swr_get_out_samples(s.resampler, s.frame->nb_samples) + 32;
    out.samples.resize(static_cast<std::size_t>(capacity) * 2);
    uint8_t* planes[1] = { reinterpret_cast<uint8_t*>(out.samples.data()) };
    int produced = swr_convert(s.resampler, planes, capacity, const_cast<const uint8_t**>(s.frame->extended_data), s.frame->nb_samples);
    out.samples.resize(static_cast<std::size_t>(std::max(0, produced)) * 2);
    return out;
}

}
