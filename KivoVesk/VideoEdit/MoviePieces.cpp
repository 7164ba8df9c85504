#include "KivoVesk/VideoEdit/MoviePieces.h"

#include "KivoVesk/VideoEdit/LastPictureVerdicts.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kivo {

namespace {

// Places across the file its clock is read at before the whole file is
// taken to be one piece. A piece shorter than the stretch between two of
// them can go unseen; the export still follows one piece with the next.
constexpr int movieClockProbes = 32;
// Packets read at one place in search of a picture's time.
constexpr int movieClockProbePackets = 400;
// The files a user has open at once, and a few more.
constexpr std::size_t keptPieceMaps = 32;

using ContainerPointer = std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)>;

// The same file opened again, its header read and nothing probed: reading it
// leaves the caller's container where it stands.
ContainerPointer reopened(const AVFormatContext& format)
{
    AVFormatContext* second = nullptr;
    if (!format.url || avformat_open_input(&second, format.url, format.iformat, nullptr) < 0)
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

// The decoding time of the first picture read from `position` on.
std::optional<double> clockAt(AVFormatContext& file, const AVStream& video, std::int64_t position)
{
    if (av_seek_frame(&file, -1, position, AVSEEK_FLAG_BYTE) < 0)
        return std::nullopt;
    AVPacket* packet = av_packet_alloc();
    std::optional<double> time;
    for (int read = 0; packet && !time && read < movieClockProbePackets && av_read_frame(&file, packet) >= 0; ++read) {
        if (packet->stream_index == video.index && packet->dts != AV_NOPTS_VALUE)
            time = seconds(packet->dts, video);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return time;
}

bool clockGoesBack(AVFormatContext& file, const AVStream& video)
{
    const std::int64_t size = file.pb ? avio_size(file.pb) : -1;
    if (size <= 0)
        return false;
    for (unsigned i = 0; i < file.nb_streams; ++i)
        file.streams[i]->discard = static_cast<int>(i) == video.index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    std::optional<double> before;
    for (int probe = 0; probe <= movieClockProbes; ++probe) {
        const auto time = clockAt(file, video, size / (movieClockProbes + 1) * probe);
        if (time && before && *time < *before)
            return true;
        before = time ? time : before;
    }
    return false;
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

std::shared_ptr<const MoviePieces> readPieces(AVFormatContext& file, const AVStream& video, double frame)
{
    for (unsigned i = 0; i < file.nb_streams; ++i) {
        const auto type = file.streams[i]->codecpar->codec_type;
        file.streams[i]->discard = type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    if (av_seek_frame(&file, -1, 0, AVSEEK_FLAG_BYTE) < 0)
        return nullptr;
    std::vector<StreamClock> clocks(file.nb_streams);
    std::vector<PiecePictures> pictures(1);
    std::vector<MoviePieces::Key> keys;
    AVPacket* packet = av_packet_alloc();
    while (packet && av_read_frame(&file, packet) >= 0) {
        StreamClock& clock = clocks[static_cast<std::size_t>(packet->stream_index)];
        // Unprobed, the samples a sound packet is split into may all carry
        // its time: only pictures never share one.
        const bool picture = packet->stream_index == video.index;
        if (packet->dts != AV_NOPTS_VALUE && packet->pos >= 0) {
            if (clock.last != AV_NOPTS_VALUE && (packet->dts < clock.last || (picture && packet->dts == clock.last)))
                clock.restarts.push_back(packet->pos);
            clock.last = packet->dts;
        }
        if (packet->stream_index == video.index && packet->pts != AV_NOPTS_VALUE) {
            const std::size_t piece = clock.restarts.size();
            pictures.resize(std::max(pictures.size(), piece + 1));
            const double shows = seconds(packet->pts, video);
            pictures[piece].first = std::min(pictures[piece].first, shows);
            pictures[piece].end = std::max(pictures[piece].end, shows + frame);
            if ((packet->flags & AV_PKT_FLAG_KEY) && packet->pos >= 0)
                keys.push_back({ shows, packet->pos, piece, keys.empty() || keys.back().piece != piece });
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    const auto& videoRestarts = clocks[static_cast<std::size_t>(video.index)].restarts;
    if (videoRestarts.empty() || keys.empty())
        return nullptr;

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
    // picture in the file); any other follows the pictures' starts.
    std::vector<std::vector<MoviePieces::Start>> starts(file.nb_streams);
    for (std::size_t stream = 0; stream < file.nb_streams; ++stream) {
        const auto& restarts = clocks[stream].restarts.size() == videoRestarts.size() ? clocks[stream].restarts : videoRestarts;
        starts[stream].push_back({ 0, 0 });
        for (std::size_t joint = 0; joint < restarts.size(); ++joint)
            starts[stream].push_back({ restarts[joint], shifts[joint + 1] });
    }
    return std::make_shared<const MoviePieces>(std::move(starts), std::move(keys), end);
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
    const bool clockMayGoBack = format.iformat && (format.iformat->flags & AVFMT_TS_DISCONT) && !(format.iformat->flags & AVFMT_NO_BYTE_SEEK);
    const int video = videoStreamIndex(format);
    if (!clockMayGoBack || video < 0 || !format.url)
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
    auto file = reopened(format);
    if (file && file->nb_streams == format.nb_streams && clockGoesBack(*file, *file->streams[video]))
        pieces = readPieces(*file, *file->streams[video], nominalFrameSeconds(*format.streams[video]));
    if (identity) {
        std::lock_guard guard(kept.lock);
        kept.files.emplace_back(*identity, pieces);
        if (kept.files.size() > keptPieceMaps)
            kept.files.pop_front();
    }
    return pieces;
}

double MoviePieces::shiftAt(int stream, std::int64_t position) const
{
    const auto& starts = m_starts.at(static_cast<std::size_t>(stream));
    const auto after = std::upper_bound(
        starts.begin(), starts.end(), position, [](std::int64_t at, const Start& start) { return at < start.position; });
    return after == starts.begin() ? 0 : std::prev(after)->shift;
}

std::int64_t MoviePieces::keyPositionBefore(int stream, double seconds) const
{
    const auto after
        = std::upper_bound(m_keys.begin(), m_keys.end(), seconds, [](double time, const Key& key) { return time < key.time; });
    const Key& key = after == m_keys.begin() ? m_keys.front() : *std::prev(after);
    const auto& starts = m_starts.at(static_cast<std::size_t>(stream));
    if (key.firstOfPiece && key.piece < starts.size())
        return std::min(key.position, starts[key.piece].position);
    return key.position;
}

}
