#include "KivoVesk/VideoEdit/VideoSourceInfo.h"

#include "KivoVesk/VideoEdit/MovieContainer.h"
#include "KivoVesk/VideoEdit/MovieCut.h"
#include "KivoVesk/VideoEdit/MoviePieces.h"
#include "KivoVesk/VideoEdit/VideoEditError.h"

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace kivo {

VideoSourceInfo::VideoSourceInfo(MediaTime duration, QSizeF size, MediaTime frameDuration, bool hasAudio, std::uint32_t codec,
    std::int64_t byteCount, std::optional<double> videoBitRate)
    : duration(duration)
    , size(size)
    , frameDuration(frameDuration.isNumeric() && frameDuration > MediaTime::zero() ? frameDuration : MediaTime(1, 30))
    , hasAudio(hasAudio)
    , codec(codec)
    , byteCount(byteCount)
{
    if (videoBitRate) {
        this->videoBitRate = *videoBitRate;
        return;
    }
    double seconds = duration.seconds();
    if (!(seconds > 0.001))
        seconds = 0.001;
    double rate = static_cast<double>(byteCount) * 8 / seconds;
    if (hasAudio)
        rate -= 192000;
    this->videoBitRate = std::isnan(rate) || rate < 0 ? 0 : rate;
}

namespace {

bool videoRateIsUsable(AVRational rate)
{
    return rate.num > 0 && rate.den > 0;
}

AVRational videoNominalFrameRate(const AVStream& video)
{
    // The rate the stream was made at: a recording with a few frames missing
    // is still 30 frames a second, while its average says fewer. A guessed rate
    // far above the average is a timestamp grid (a variable-rate phone video
    // in 1/90000 s), not a frame rate; the average serves there.
    const AVRational nominal = video.r_frame_rate, average = video.avg_frame_rate;
    if (!videoRateIsUsable(nominal))
        return average;
    if (videoRateIsUsable(average) && av_q2d(nominal) > 2 * av_q2d(average))
        return average;
    return nominal;
}

}

VideoSourceInfo VideoSourceInfo::load(const std::filesystem::path& file)
{
    AVFormatContext* raw = openMovieContainer(file, file.filename().string());
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> context(raw, [](AVFormatContext* c) { avformat_close_input(&c); });
    return read(*raw, file);
}

VideoSourceInfo VideoSourceInfo::read(AVFormatContext& format, const std::filesystem::path& file)
{
    AVFormatContext* raw = &format;
    int videoIndex = movieStreamToRead(format, false);
    if (videoIndex < 0)
        throw VideoEditError(VideoEditError::Case::noVideoTrack, file.filename().string());
    AVStream* video = raw->streams[videoIndex];
    bool hasAudio = movieStreamToRead(format, true) >= 0;

    MediaTime duration = raw->duration > 0 ? MediaTime(raw->duration, AV_TIME_BASE) : MediaTime::zero();
    if (const auto length = movieUnsaidLength(format))
        duration = MediaTime::fromSeconds(*length, 600000);
    // A file cut short lasts until the first of its pictures and sound runs
    // out, at the time the player stops at (the times it reports are in
    // 1/600000 s). One cut before its first whole picture, or whose sound
    // runs out before that picture shows, plays none.
    // A movie joined from pieces whose clocks restart lasts as long as its
    // pieces one after another; only its last piece can be cut short.
    const auto pieces = MoviePieces::of(format);
    if (pieces)
        duration = MediaTime::fromSeconds(pieces->end() - movieContainerStart(format), 600000);
    const MovieEnding ending = movieEnding(format);
    std::optional<double> cut = ending.cut;
    if (cut && pieces)
        *cut += pieces->shiftAt(videoIndex, INT64_MAX);
    const double firstPicture = video->start_time != AV_NOPTS_VALUE ? video->start_time * av_q2d(video->time_base) - movieContainerStart(format) : 0;
    if ((cut && *cut <= firstPicture + 1e-6) || movieHoldsNoPicture(format, *video))
        throw VideoEditError(VideoEditError::Case::noVideoTrack, file.filename().string());
    if (cut && (duration == MediaTime::zero() || *cut < duration.seconds()))
        duration = MediaTime::fromSeconds(std::max(0.0, *cut), 600000);
    double width = video->codecpar->width, height = video->codecpar->height;
    if (const auto* matrix = reinterpret_cast<const int32_t*>(av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, nullptr))) {
        double rotation = std::fabs(std::fmod(av_display_rotation_get(matrix), 180.0));
        if (std::fabs(rotation - 90) < 1)
            std::swap(width, height);
    }
    const AVRational rate = videoNominalFrameRate(*video);
    MediaTime frame = rate.num > 0 && rate.den > 0 ? MediaTime::fromSeconds(double(rate.den) / rate.num, 600000) : MediaTime(1, 30);

    std::uint32_t codec = fourCharCode("avc1");
    if (video->codecpar->codec_id == AV_CODEC_ID_HEVC)
        codec = fourCharCode("hvc1");
    else if (video->codecpar->codec_id != AV_CODEC_ID_H264 && video->codecpar->codec_tag != 0) {
        std::uint32_t tag = video->codecpar->codec_tag; // stored little-endian
        codec = ((tag & 0xff) << 24) | ((tag & 0xff00) << 8) | ((tag >> 8) & 0xff00) | (tag >> 24);
    }
    std::error_code error;
    auto bytes = std::filesystem::file_size(file, error);
    // MPEG-TS and Matroska say no rate for their pictures: it is then worked
    // out from the file's size and length.
    const std::optional<double> videoBitRate
        = video->codecpar->bit_rate > 0 ? std::optional<double>(static_cast<double>(video->codecpar->bit_rate)) : std::nullopt;
    VideoSourceInfo info(duration, QSizeF(width, height), frame, hasAudio, codec, error ? 0 : static_cast<std::int64_t>(bytes), videoBitRate);
    info.cutShort = cut.has_value();
    info.endsInsideABox = ending.insideABox;
    return info;
}

}
