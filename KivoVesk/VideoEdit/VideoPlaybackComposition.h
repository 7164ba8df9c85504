#pragma once

#include "KivoVesk/VideoEdit/VideoBlurRegion.h"

#include "Platform/Error.h"

#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtGui/QImage>

#include <filesystem>
#include <optional>
#include <vector>

namespace kivo {

class VideoEditList;

// A frame the composition cannot give: code 1 when there is no picture at the
// time, code 2 when the edited picture cannot be made.
class VideoFrameError : public Error {
public:
    static constexpr int noFrame = 1;
    static constexpr int notRendered = 2;

    explicit VideoFrameError(int code);
    int code() const { return m_code; }

private:
    int m_code;
};

// How the review window draws each source frame while it plays the source: the
// blur regions at their source times, then the crop scaled to the render size;
// where the source has no picture (its video ended before its sound) the last
// video frame stands in. Built once, never changed; safe to use from any thread.
struct VideoPlaybackComposition {
    std::optional<QImage> fallbackImage;
    std::vector<VideoBlurRegion> blurs;
    QRectF crop { 0, 0, 1, 1 };
    QSize renderSize;
    MediaTime frameDuration { 1, 30 };

    // The edited picture of a source frame (null: none) at a source time.
    // Throws VideoFrameError.
    QImage frame(const QImage& source, const MediaTime& time) const;
};

// The composition of a list, without its fallback image; none when the list has
// nothing to draw (no blur region, and no crop or the crop ignored).
std::optional<VideoPlaybackComposition> playbackCompositionFor(const VideoEditList& list, bool ignoresCrop);

// The same with the fallback read from the source; none, without reading the
// file, when there is nothing to draw. Throws VideoEditError::noVideoTrack, MediaFileError.
std::optional<VideoPlaybackComposition> makePlaybackComposition(const std::filesystem::path& source, const VideoEditList& list, bool ignoresCrop);

// The movie's last video frame when its picture ends before `time`; none when
// the picture lasts at least that long. Throws VideoEditError::noVideoTrack, MediaFileError.
std::optional<QImage> finalFrameImage(const std::filesystem::path& source, const MediaTime& time);

}
