#pragma once

#include "KivoVesk/Recording/MediaTime.h"
#include "KivoVesk/VideoEdit/VideoBlurRegion.h"
#include "KivoVesk/VideoEdit/VideoExportQuality.h"
#include "KivoVesk/VideoEdit/VideoSourceInfo.h"

#include <QtCore/QRectF>
#include <QtCore/QSizeF>

#include <optional>
#include <vector>

namespace kivo {

// The edit decision list of one movie under review: trim, split points, removed
// stretches, mute, crop, blur regions and export quality. It reads no media; every
// derived value (kept ranges, sizes) is computed from the fields on each call.
// Times are source times unless an operation speaks of output time.
class VideoEditList {
public:
    explicit VideoEditList(VideoSourceInfo source);

    const VideoSourceInfo& source() const { return m_source; }
    const MediaTime& inPoint() const { return m_inPoint; }
    const MediaTime& outPoint() const { return m_outPoint; }
    const std::vector<MediaTime>& splitPoints() const { return m_splitPoints; }
    const std::vector<MediaTimeRange>& removedRanges() const { return m_removedRanges; }
    const std::optional<QRectF>& cropRect() const { return m_cropRect; }
    const std::vector<VideoBlurRegion>& blurs() const { return m_blurs; }
    bool isMuted = false;
    VideoExportQuality quality = VideoExportQuality::original;

    // Time line.
    void setInPoint(const MediaTime& time);
    void setOutPoint(const MediaTime& time);
    MediaTime clampedSourceTime(const MediaTime& time) const;
    MediaTime frameAligned(const MediaTime& time, bool roundDown) const;
    std::vector<MediaTimeRange> keptRanges() const;
    MediaTime keptDuration() const;
    void split(const MediaTime& time);
    std::vector<MediaTimeRange> segments() const;
    std::optional<MediaTimeRange> segment(const MediaTime& time) const;
    bool isRemoved(const MediaTimeRange& segment) const;
    void removeSegment(const MediaTime& time);
    void restoreSegment(const MediaTime& time);
    std::optional<MediaTime> outputTime(const MediaTime& sourceTime) const;
    MediaTime sourceTime(const MediaTime& outputTime) const;
    std::optional<MediaTime> nextKeptTime(const MediaTime& time) const;
    bool isUnedited() const;
    // Whether the source file itself is the result: unedited, of a file that
    // holds all it names and ends where its last box does (one cut short
    // gives only the part it holds, one that ends inside a box is written
    // anew whole).
    bool isSourceItself() const;

    // Picture.
    void setCropRect(const std::optional<QRectF>& rect);
    QUuid addBlurRegion(const QRectF& rect, const MediaTime& time);
    void updateBlurRegion(const QUuid& id, const std::optional<QRectF>& rect, const std::optional<MediaTimeRange>& range);
    void removeBlurRegion(const QUuid& id);
    std::vector<VideoBlurRegion> activeBlurs(const MediaTime& time) const;
    QSizeF outputSize() const;
    QSizeF exportSize(VideoExportQuality quality) const;
    bool offersQuality(VideoExportQuality quality) const;
    std::int64_t estimatedByteCount() const;

    bool operator==(const VideoEditList& other) const;

private:
    MediaTime latestStart() const;

    VideoSourceInfo m_source;
    MediaTime m_inPoint;
    MediaTime m_outPoint;
    std::vector<MediaTime> m_splitPoints;
    std::vector<MediaTimeRange> m_removedRanges;
    std::optional<QRectF> m_cropRect;
    std::vector<VideoBlurRegion> m_blurs;
    std::int64_t m_nextBlurNumber = 1;
};

// Sorted by start, with overlapping or touching ranges joined.
std::vector<MediaTimeRange> mergedTimeRanges(std::vector<MediaTimeRange> ranges);

}
