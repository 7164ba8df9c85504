/*
 * Holds the picture side of the edits: the crop, the blur regions and the sizes and byte count
 * derived from them. Region times go through the same clamping and frame rounding as the trim, and
 * an updated region is given at least one frame where the source has room for it. Sizes build on
 * each other: the crop gives the output size, the quality's height cap the export size, and that
 * feeds the estimate.
 */
#include "KivoVesk/VideoEdit/VideoEditList.h"

#include "KivoVesk/VideoEdit/UnitRect.h"

#include <cmath>

namespace kivo {

namespace {

double evenFloor(double x)
{
    // The small addend absorbs floating-point error: 1079.9999999999 gives 1080 instead of 1078,
    // while 1079 still gives 1078.
    return 2 * std::floor(x * 0.5 + 0.000000001);
}

}

MediaTime VideoEditList::latestStart() const
{
    // The start of the last whole frame, 9.96 s for 10 s at 25 frames a second; zero for a source
    // shorter than a frame.
    return frameAligned(maxTime(MediaTime::zero(), m_source.duration - m_source.frameDuration), true);
}

void VideoEditList::setCropRect(const std::optional<QRectF>& rect)
{
    if (!rect) {
        m_cropRect.reset();
        return;
    }
    QRectF n = normalizedUnitRect(*rect);
    // A crop of the full picture is stored as none, so that isUnedited still holds; an empty one
    // clears the crop too.
    if (exactlyEqual(n, QRectF(0, 0, 1, 1)) || n.width() <= 0 || n.height() <= 0)
        m_cropRect.reset();
    else
        m_cropRect = n;
}

QUuid VideoEditList::addBlurRegion(const QRectF& rect, const MediaTime& time)
{
    MediaTime start = minTime(clampedSourceTime(time), latestStart());
    VideoBlurRegion region(QUuid::createUuid(), m_nextBlurNumber, rect, MediaTimeRange::fromTo(start, m_source.duration));
    // Numbers aren't reused after a region is removed.
    ++m_nextBlurNumber;
    m_blurs.push_back(region);
    return region.id;
}

void VideoEditList::updateBlurRegion(const QUuid& id, const std::optional<QRectF>& rect, const std::optional<MediaTimeRange>& range)
{
    auto found = std::find_if(m_blurs.begin(), m_blurs.end(), [&](const VideoBlurRegion& r) { return r.id == id; });
    if (found == m_blurs.end())
        return;
    if (rect)
        found->rect = normalizedUnitRect(*rect);
    if (range) {
        // The start is settled first, because the end is held at least one frame after it.
        MediaTime start = minTime(clampedSourceTime(range->start), latestStart());
        MediaTime end = minTime(m_source.duration, maxTime(start + m_source.frameDuration, clampedSourceTime(range->end())));
        found->timeRange = MediaTimeRange::fromTo(start, end);
    }
}

void VideoEditList::removeBlurRegion(const QUuid& id)
{
    std::erase_if(m_blurs, [&](const VideoBlurRegion& r) { return r.id == id; });
}

std::vector<VideoBlurRegion> VideoEditList::activeBlurs(const MediaTime& time) const
{
    // Regions keep the order they were added in, which decides the one on top where they overlap.
    std::vector<VideoBlurRegion> active;
    for (const auto& region : m_blurs)
        if (region.timeRange.start <= time && region.timeRange.end() > time)
            active.push_back(region);
    return active;
}

QSizeF VideoEditList::outputSize() const
{
    QRectF crop = m_cropRect.value_or(QRectF(0, 0, 1, 1));
    return QSizeF(std::max(2.0, evenFloor(m_source.size.width() * crop.width())),
        std::max(2.0, evenFloor(m_source.size.height() * crop.height())));
}

QSizeF VideoEditList::exportSize(VideoExportQuality q) const
{
    QSizeF size = outputSize();
    auto cap = heightCap(q);
    // Only shrinks: under a cap of 720, 1918x1080 becomes 1278x720, as the width of 1278.67 is cut
    // to an even number.
    if (cap && size.height() > *cap)
        return QSizeF(std::max(2.0, evenFloor(size.width() * *cap / size.height())), *cap);
    return size;
}

bool VideoEditList::offersQuality(VideoExportQuality q) const
{
    auto cap = heightCap(q);
    // A picture exactly as high as the cap isn't offered that quality, since it would change
    // nothing.
    return !cap || outputSize().height() > *cap;
}

std::int64_t VideoEditList::estimatedByteCount() const
{
    QSizeF size = exportSize(quality);
    double videoRate = m_source.videoBitRate;
    if (!isUnedited()) {
        // The video rate shrinks with the pixel area but never grows: 8,000,000 bits a second at
        // 1920x1080 become 2,000,000 at 960x540. With 192,000 for sound, 10 seconds come to
        // 2,740,000 bytes.
        double f = (size.width() * size.height()) / (m_source.size.width() * m_source.size.height());
        if (f < 1)
            videoRate *= f;
    }
    double audioRate = m_source.hasAudio && !isMuted ? 192000 : 0;
    double bytes = std::round((audioRate + videoRate) * keptDuration().seconds() * 0.125);
    // NaN is caught before the cast, whose result would be undefined.
    return bytes < 0 || std::isnan(bytes) ? 0 : static_cast<std::int64_t>(bytes);
}

}
