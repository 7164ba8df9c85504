/*
 * Decides whether a movie's edits need drawing during playback and draws them frame by frame. An
 * edit list becomes a composition holding blurs, crop and render size, or nothing when the source
 * can be shown as it is. The last picture of the source is fetched only for a composition that
 * exists, and later fills in for source frames that are null.
 */
#include "KivoVesk/VideoEdit/VideoPlaybackComposition.h"

#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "KivoVesk/VideoEdit/VideoEditError.h"
#include "KivoVesk/VideoEdit/VideoEditFrameRenderer.h"
#include "KivoVesk/VideoEdit/VideoEditList.h"

namespace kivo {

namespace {

std::string videoFrameMessage(int code)
{
    return code == VideoFrameError::noFrame ? "The recording has no video frame at the requested time."
                                            : "The edited video frame could not be rendered.";
}

}

VideoFrameError::VideoFrameError(int code)
    : Error(videoFrameMessage(code))
    , m_code(code)
{
}

QImage VideoPlaybackComposition::frame(const QImage& source, const MediaTime& time) const
{
    // Every branch is an lvalue, so the reference binds to an existing image without a copy. With
    // no fallback it ends on the null source, which the next check turns into noFrame.
    const QImage& picture = !source.isNull() ? source : fallbackImage ? *fallbackImage : source;
    if (picture.isNull())
        throw VideoFrameError(VideoFrameError::noFrame);
    std::vector<VideoBlurRegion> active;
    // The range is half-open: a region from 2 s to 4 s blurs the frame at 2 s but not the one at 4
    // s, so regions that touch in time never both apply at the seam.
    for (const auto& region : blurs)
        if (!region.rect.isEmpty() && region.timeRange.start <= time && time < region.timeRange.end())
            active.push_back(region);
    QImage edited = VideoEditFrameRenderer::render(picture, active, crop, renderSize);
    if (edited.isNull() || edited.size() != renderSize)
        throw VideoFrameError(VideoFrameError::notRendered);
    return edited;
}

std::optional<VideoPlaybackComposition> playbackCompositionFor(const VideoEditList& list, bool ignoresCrop)
{
    if (list.blurs().empty() && (ignoresCrop || !list.cropRect()))
        return std::nullopt;
    VideoPlaybackComposition composition;
    composition.blurs = list.blurs();
    composition.frameDuration = list.source().frameDuration;
    if (ignoresCrop) {
        // The crop keeps its default, the full unit rectangle, and the casts drop any fraction of
        // a pixel.
        composition.renderSize = QSize(static_cast<int>(list.source().size.width()), static_cast<int>(list.source().size.height()));
    } else {
        composition.crop = list.cropRect().value_or(QRectF(0, 0, 1, 1));
        const QSizeF size = list.outputSize();
        composition.renderSize = QSize(static_cast<int>(size.width()), static_cast<int>(size.height()));
    }
    return composition;
}

std::optional<VideoPlaybackComposition> makePlaybackComposition(const std::filesystem::path& source, const VideoEditList& list, bool ignoresCrop)
{
    auto composition = playbackCompositionFor(list, ignoresCrop);
    if (composition)
        composition->fallbackImage = finalFrameImage(source, list.source().duration);
    return composition;
}

std::optional<QImage> finalFrameImage(const std::filesystem::path& source, const MediaTime& time)
{
    MovieFrameReader video(source, MovieFrameReader::Kind::video);
    video.setEndsAtCut(true); // the track of a file cut short ends with the last picture it holds
    std::optional<MovieFrameReader::VideoFrame> last;
    double frameLength = 0;
    // Every picture from a key frame a second before the time on: the last of them ends the track.
    const auto readToEnd = [&](double from) {
        video.seek(from);
        while (auto picture = video.nextVideo()) {
            // The gap between the last two pictures stands for the length of the last one. It
            // stays 0 when only one picture is read.
            if (last && picture->time > last->time)
                frameLength = picture->time - last->time;
            last = std::move(picture);
        }
    };
    readToEnd(std::max(0.0, time.seconds() - 1));
    if (!last)
        readToEnd(0); // the seek went past every key frame
    if (!last)
        throw VideoEditError(VideoEditError::Case::noVideoTrack, source.filename().string());
    // With pictures at 9.8 and 9.9 s the track ends at 10.0 s: a time of 10 s needs no fallback,
    // while 12 s returns the picture from 9.9 s.
    const double trackEnd = last->time + frameLength;
    if (time.seconds() <= trackEnd + 1e-6)
        return std::nullopt;
    return last->image;
}

}
