#include "KivoVesk/VideoEdit/MoviePieces.h"

#include "KivoVesk/VideoEdit/LastPictureVerdicts.h"
#include "KivoVesk/VideoEdit/MovieReadStop.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kivo {

namespace {

// Places evenly across the file its clock is read at before the whole file
// is taken to be one piece; near either end the places close in, each
// stretch a third shorter than the one before, down to a packet. A piece at
// either end shorter than the stretch between two even places went unseen
// there (0.3 s before 10 s, or one picture after them): the review then read
// the file's own clock and lasted 10 s, while Save followed one piece with
// the next. A short piece in the middle shows as the next place's clock
// going back from the long piece's before it. At each place every picture
// of the block read counts: a piece of one picture at the end lay between
// two places closing in, each of which found the picture before it or none.
constexpr int movieClockProbes = 32;
constexpr double movieClockEndProbeGrowth = 1.5;
// The files a user has open at once, and a few more.
constexpr std::size_t keptPieceMaps = 32;

using ContainerPointer = std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)>;

// The same file opened again, its header read and nothing probed: reading it
// leaves the caller's container where it stands. Unparsed, each packet is
// handed on as the file carries it (a picture each, as writers put them),
// with the times its header says and nothing filled in.
ContainerPointer reopened(const AVFormatContext& format, bool parsed)
{
    AVFormatContext* second = format.url ? avformat_alloc_context() : nullptr;
    if (second)
        second->interrupt_callback = MovieReadStop::interrupt();
    if (second && !parsed)
        second->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    if (second && avformat_open_input(&second, format.url, format.iformat, nullptr) < 0)
        second = nullptr;
    return ContainerPointer(second, [](AVFormatContext* c) {
        if (c)
            avformat_close_input(&c);
    });
}

int videoStreamIndex(const AVFormatContext& format)
{
    for (unsigned i = 0; i < format.nb_streams; ++i)
        if (format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return static_cast<int>(i);
    return -1;
}

double seconds(std::int64_t time, const AVStream& stream)
{
    return static_cast<double>(time) * av_q2d(stream.time_base);
}

// MPEG-TS's fixed-size packets and the marker each begins with.
constexpr int transportPacketBytes = 188;
constexpr unsigned char transportSync = 0x47;
// Bytes read at one place in search of a picture's time, a block at a time:
// more than a 1080p picture at 40 Mbit/s.
constexpr int movieClockProbeBlock = 128 * 1024;
constexpr int movieClockProbeBlocks = 4;

// A picture's time (90 kHz, its decoding time, else its showing time) read
// from its packet's header, and where in the file its packet lies.
struct PictureClock {
    std::int64_t position = 0;
    std::int64_t time = 0;
};

// The times of the pictures that start in `block` (read at file position
// `at`) with packet id `pid`, in the file's order.
void pictureClocksIn(const std::vector<unsigned char>& block, int size, std::int64_t at, int pid, std::vector<PictureClock>& clocks)
{
    int first = 0;
    while (first < transportPacketBytes && first + 2 * transportPacketBytes < size
        && !(block[first] == transportSync && block[first + transportPacketBytes] == transportSync
            && block[first + 2 * transportPacketBytes] == transportSync))
        ++first;
    for (int offset = first; offset + transportPacketBytes <= size && block[offset] == transportSync; offset += transportPacketBytes) {
        const unsigned char* packet = block.data() + offset;
        const bool startsPicture = packet[1] & 0x40;
        if (!startsPicture || (((packet[1] & 0x1f) << 8) | packet[2]) != pid || !(packet[3] & 0x10))
            continue;
        const int payload = 4 + ((packet[3] & 0x20) ? 1 + packet[4] : 0);
        if (payload + 19 > transportPacketBytes)
            continue;
        const unsigned char* pes = packet + payload;
        const int times = pes[7] >> 6;
        if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || !(times & 2))
            continue;
        const unsigned char* time = pes + (times == 3 ? 14 : 9);
        clocks.push_back({ at + offset,
            (static_cast<std::int64_t>((time[0] >> 1) & 7) << 30) | (static_cast<std::int64_t>(time[1]) << 22)
                | (static_cast<std::int64_t>(time[2] >> 1) << 15) | (static_cast<std::int64_t>(time[3]) << 7) | (time[4] >> 1) });
    }
}

// The times of the pictures that start in the first block from `position`
// on that holds any, read from the transport packets' own headers: no
// picture is put together (which read a whole picture at each place, and
// cost a 1 GB movie's first open 45 ms). Every picture of the block counts,
// not only its first: a piece of one picture at the end of the file lies
// within a block of the one before it, between any two places read.
std::vector<PictureClock> pictureClocksAt(AVIOContext& file, int pid, std::int64_t position)
{
    std::vector<unsigned char> block(movieClockProbeBlock);
    std::vector<PictureClock> clocks;
    for (int read = 0; read < movieClockProbeBlocks && clocks.empty(); ++read) {
        // Each block after the first starts a packet back, so that none is split.
        const std::int64_t at = position + static_cast<std::int64_t>(read) * (movieClockProbeBlock - transportPacketBytes);
        if (avio_seek(&file, at, SEEK_SET) != at)
            break;
        const int size = avio_read(&file, block.data(), movieClockProbeBlock);
        if (size <= 0)
            break;
        pictureClocksIn(block, size, at, pid, clocks);
    }
    return clocks;
}

// Where in a file of `size` bytes its clock is read, in the file's order.
std::vector<std::int64_t> movieClockPlaces(std::int64_t size)
{
    const std::int64_t even = size / (movieClockProbes + 1);
    std::vector<std::int64_t> places;
    for (int probe = 0; probe <= movieClockProbes; ++probe)
        places.push_back(even * probe);
    for (double stretch = transportPacketBytes; stretch < 2.0 * static_cast<double>(even); stretch *= movieClockEndProbeGrowth) {
        const std::int64_t packets = static_cast<std::int64_t>(stretch) / transportPacketBytes * transportPacketBytes;
        places.push_back(packets);
        places.push_back(std::max<std::int64_t>(0, size - packets));
    }
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    return places;
}

// A clock that comes back to a time before one read earlier in the file;
// one that wraps past its 33 bits (as a movie's may, after 26.5 hours
// of its clock) goes on.
bool goesBack(std::int64_t time, std::int64_t before)
{
    constexpr std::int64_t wrap = std::int64_t { 1 } << 33;
    const std::int64_t behind = ((before - time) % wrap + wrap) % wrap;
    return behind > 0 && behind < wrap / 2;
}

bool clockGoesBack(const char* url, int pid)
{
    AVIOContext* file = nullptr;
    if (avio_open2(&file, url, AVIO_FLAG_READ, &MovieReadStop::interrupt(), nullptr) < 0)
        return false;
    const std::int64_t size = avio_size(file);
    bool back = false;
    std::optional<PictureClock> before;
    for (const std::int64_t place : size > 0 ? movieClockPlaces(size) : std::vector<std::int64_t> {}) {
        if (MovieReadStop::requested())
            break;
        // The blocks of places close together overlap: a picture is compared once.
        for (const PictureClock& clock : pictureClocksAt(*file, pid, place)) {
            if (before && clock.position <= before->position)
                continue;
            back = before && MoviePieces::clockRestarts(clock.time, before->time, true);
            if (back)
                break;
            before = clock;
        }
        if (back)
            break;
    }
    avio_closep(&file);
    return back;
}

// One stream's decoding times read in the file's order: where they go back.
struct StreamClock {
    std::int64_t last = AV_NOPTS_VALUE;
    std::vector<std::int64_t> restarts;
};

// Where a piece's pictures show, on its own clock.
struct PiecePictures {
    double first = std::numeric_limits<double>::infinity();
    double end = -std::numeric_limits<double>::infinity();
};

// The stream of `file` that carries the same packets as `stream` (its
// packet id): a second reading may number the streams otherwise, a stream
// announced only in a later piece's tables coming after those of the first.
int sameStream(const AVFormatContext& file, const AVStream& stream)
{
    for (unsigned i = 0; i < file.nb_streams; ++i)
        if (file.streams[i]->id == stream.id && file.streams[i]->codecpar->codec_type == stream.codecpar->codec_type)
            return static_cast<int>(i);
    return -1;
}

// Whether an H.264 or HEVC picture as the file carries it (units after
// start codes) is a key picture: its first picture unit says. Only the units
// before it are looked at (an access unit's delimiter, parameter sets, SEI).
std::optional<bool> unitsStartKeyPicture(const AVPacket& picture, AVCodecID codec)
{
    if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC)
        return std::nullopt;
    for (int at = 0; at + 3 < picture.size; ++at) {
        if (picture.data[at] != 0 || picture.data[at + 1] != 0 || picture.data[at + 2] != 1)
            continue;
        const unsigned char header = picture.data[at + 3];
        if (codec == AV_CODEC_ID_H264 && ((header & 0x1f) == 1 || (header & 0x1f) == 5))
            return (header & 0x1f) == 5;
        const int hevcType = (header >> 1) & 0x3f;
        if (codec == AV_CODEC_ID_HEVC && hevcType < 32)
            return hevcType >= 16 && hevcType <= 23;
        at += 3;
    }
    return false;
}

// A picture's decoding and showing times as read, believed: a picture shows
// at or after it is decoded, by at most the pictures a decoder holds back
// (16 for H.264 and HEVC) or a second. Times further apart hold a damaged
// header's (one bit of their 33 flipped is hours): the one nearer the
// stream's time before is taken for its showing, and its decoding time is
// left unknown (a showing time may come before the next picture's decoding
// time, which would then seem to go back to a piece of its own). Believed,
// a damaged time made the movie last as long, a decoding time also a piece
// of its own, and Save wrote all of it as silence.
struct PictureTimes {
    std::int64_t decoded = AV_NOPTS_VALUE;
    std::int64_t shows = AV_NOPTS_VALUE;
};

PictureTimes believedPictureTimes(const AVPacket& picture, std::int64_t before, const AVStream& video, double frame)
{
    const std::int64_t decoded = MoviePieces::decodingTime(picture);
    if (picture.pts == AV_NOPTS_VALUE || picture.dts == AV_NOPTS_VALUE)
        return { decoded, picture.pts };
    constexpr double heldBackPictures = 16;
    const double heldBack = std::max(1.0, heldBackPictures * frame) / av_q2d(video.time_base);
    const std::int64_t ahead = picture.pts - picture.dts;
    if (ahead >= 0 && static_cast<double>(ahead) <= heldBack)
        return { picture.dts, picture.pts };
    const auto distance = [&](std::int64_t time) { return before == AV_NOPTS_VALUE ? 0.0 : std::fabs(static_cast<double>(time - before)); };
    const std::int64_t nearer = distance(picture.dts) < distance(picture.pts) ? picture.dts : picture.pts;
    return { AV_NOPTS_VALUE, nearer };
}

// A reading of a file for its pieces: none where its clock never goes back,
// or where its pictures were read unparsed and none could be told a key.
struct PiecesRead {
    std::shared_ptr<const MoviePieces> pieces;
    bool keysUnknown = false;
};

// The pieces of `file` (opened again from `format`, read whole here), each
// stream's starts numbered as in `format`.
PiecesRead readPieces(AVFormatContext& file, const AVFormatContext& format, const AVStream& video, double frame, bool parsed)
{
    for (unsigned i = 0; i < file.nb_streams; ++i) {
        const auto type = file.streams[i]->codecpar->codec_type;
        file.streams[i]->discard = type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    if (av_seek_frame(&file, -1, 0, AVSEEK_FLAG_BYTE) < 0)
        return {};
    std::vector<StreamClock> clocks(file.nb_streams);
    std::vector<PiecePictures> pictures(1);
    std::vector<MoviePieces::Key> keys;
    AVPacket* packet = av_packet_alloc();
    while (packet && !MovieReadStop::requested() && av_read_frame(&file, packet) >= 0) {
        // A transport stream may announce a stream only in a later piece's tables.
        if (static_cast<std::size_t>(packet->stream_index) >= clocks.size())
            clocks.resize(std::max<std::size_t>(file.nb_streams, static_cast<std::size_t>(packet->stream_index) + 1));
        StreamClock& clock = clocks[static_cast<std::size_t>(packet->stream_index)];
        // Unprobed, the samples a sound packet is split into may all carry
        // its time: only pictures never share one.
        const bool picture = packet->stream_index == video.index;
        const PictureTimes times = picture ? believedPictureTimes(*packet, clock.last, video, frame)
                                           : PictureTimes { MoviePieces::decodingTime(*packet), packet->pts };
        const std::int64_t decoded = times.decoded;
        if (decoded != AV_NOPTS_VALUE && packet->pos >= 0) {
            if (clock.last != AV_NOPTS_VALUE && MoviePieces::clockRestarts(decoded, clock.last, picture))
                clock.restarts.push_back(packet->pos);
            clock.last = decoded;
        }
        if (picture && times.shows != AV_NOPTS_VALUE) {
            const std::size_t piece = clock.restarts.size();
            pictures.resize(std::max(pictures.size(), piece + 1));
            const double shows = seconds(times.shows, video);
            pictures[piece].first = std::min(pictures[piece].first, shows);
            pictures[piece].end = std::max(pictures[piece].end, shows + frame);
            const bool key = parsed ? (packet->flags & AV_PKT_FLAG_KEY) : unitsStartKeyPicture(*packet, video.codecpar->codec_id).value_or(false);
            if (key && packet->pos >= 0)
                keys.push_back({ shows, packet->pos, piece, keys.empty() || keys.back().piece != piece });
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    clocks.resize(std::max<std::size_t>(clocks.size(), file.nb_streams));
    const auto& videoRestarts = clocks[static_cast<std::size_t>(video.index)].restarts;
    if (videoRestarts.empty() || keys.empty())
        return { nullptr, !videoRestarts.empty() && !parsed };

    // Each piece's first picture a frame after the last one of the piece before.
    std::vector<double> shifts(videoRestarts.size() + 1, 0);
    double end = pictures[0].end;
    for (std::size_t piece = 1; piece < shifts.size(); ++piece) {
        const bool shows = piece < pictures.size() && pictures[piece].first <= pictures[piece].end;
        shifts[piece] = shows ? end - pictures[piece].first : shifts[piece - 1];
        if (shows)
            end = pictures[piece].end + shifts[piece];
    }
    for (auto& key : keys)
        key.time += shifts[key.piece];
    // A stream whose clock goes back as often as the pictures' has its own
    // piece starts (a piece's sound may begin before or after its first
    // picture in the file); any other (one that begins in a later piece, or
    // that the second reading did not find) follows the pictures' starts.
    std::vector<std::vector<MoviePieces::Start>> starts(format.nb_streams);
    for (std::size_t stream = 0; stream < format.nb_streams; ++stream) {
        const int read = sameStream(file, *format.streams[stream]);
        const auto& own = read >= 0 ? clocks[static_cast<std::size_t>(read)].restarts : videoRestarts;
        const auto& restarts = own.size() == videoRestarts.size() ? own : videoRestarts;
        starts[stream].push_back({ 0, 0 });
        for (std::size_t joint = 0; joint < restarts.size(); ++joint)
            starts[stream].push_back({ restarts[joint], shifts[joint + 1] });
    }
    return { std::make_shared<const MoviePieces>(std::move(starts), std::move(keys), end) };
}

double nominalFrameSeconds(const AVStream& video)
{
    const AVRational rate = video.r_frame_rate.num > 0 && video.r_frame_rate.den > 0 ? video.r_frame_rate : video.avg_frame_rate;
    return rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 1.0 / 30;
}

struct KeptPieceMaps {
    std::mutex lock;
    std::deque<std::pair<LastPictureVerdicts::FileIdentity, std::shared_ptr<const MoviePieces>>> files;
};

KeptPieceMaps& keptMaps()
{
    static KeptPieceMaps shared;
    return shared;
}

}

MoviePieces::MoviePieces(std::vector<std::vector<Start>> starts, std::vector<Key> keys, double end)
    : m_starts(std::move(starts))
    , m_keys(std::move(keys))
    , m_end(end)
{
}

std::shared_ptr<const MoviePieces> MoviePieces::of(const AVFormatContext& format)
{
    // MPEG-TS is what ffmpeg writes that reads on across pieces put one
    // after another (a fragmented MP4 joined so reads as its first piece).
    const bool transportStream = format.iformat && std::string_view(format.iformat->name) == "mpegts";
    const int video = videoStreamIndex(format);
    if (!transportStream || video < 0 || !format.url)
        return nullptr;
    const auto identity = LastPictureVerdicts::identify(format.url, 0);
    auto& kept = keptMaps();
    if (identity) {
        std::lock_guard guard(kept.lock);
        for (const auto& [file, pieces] : kept.files)
            if (file == *identity)
                return pieces;
    }
    std::shared_ptr<const MoviePieces> pieces;
    if (clockGoesBack(format.url, format.streams[video]->id)) {
        // Read unparsed where a picture's own units say whether it is a key
        // picture: putting the pictures together cost three quarters of the
        // read, and a first open of a large joined movie waited for it. Read
        // again parsed where none could be told a key.
        const AVCodecID codec = format.streams[video]->codecpar->codec_id;
        for (const bool parsed : { codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC, true }) {
            auto file = reopened(format, parsed);
            const int pictures = file ? sameStream(*file, *format.streams[video]) : -1;
            if (pictures < 0)
                break;
            const PiecesRead read = readPieces(*file, format, *file->streams[pictures], nominalFrameSeconds(*format.streams[video]), parsed);
            pieces = read.pieces;
            if (pieces || !read.keysUnknown)
                break;
        }
    }
    // A read stopped part-way saw only some of the pieces, or none.
    if (identity && !MovieReadStop::requested()) {
        std::lock_guard guard(kept.lock);
        kept.files.emplace_back(*identity, pieces);
        if (kept.files.size() > keptPieceMaps)
            kept.files.pop_front();
    }
    return pieces;
}

std::int64_t MoviePieces::decodingTime(const AVPacket& packet)
{
    return packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
}

bool MoviePieces::clockRestarts(std::int64_t time, std::int64_t before, bool picture)
{
    return goesBack(time, before) || (picture && time == before);
}

double MoviePieces::shiftAt(int stream, std::int64_t position) const
{
    if (stream < 0 || static_cast<std::size_t>(stream) >= m_starts.size())
        return 0;
    const auto& starts = m_starts[static_cast<std::size_t>(stream)];
    const auto after = std::upper_bound(
        starts.begin(), starts.end(), position, [](std::int64_t at, const Start& start) { return at < start.position; });
    return after == starts.begin() ? 0 : std::prev(after)->shift;
}

std::int64_t MoviePieces::keyPositionBefore(int stream, double seconds) const
{
    const auto after
        = std::upper_bound(m_keys.begin(), m_keys.end(), seconds, [](double time, const Key& key) { return time < key.time; });
    const Key& key = after == m_keys.begin() ? m_keys.front() : *std::prev(after);
    if (stream < 0 || static_cast<std::size_t>(stream) >= m_starts.size())
        return key.position;
    const auto& starts = m_starts[static_cast<std::size_t>(stream)];
    if (key.firstOfPiece && key.piece < starts.size())
        return std::min(key.position, starts[key.piece].position);
    return key.position;
}

}
