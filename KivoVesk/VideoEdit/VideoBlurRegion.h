#pragma once

#include "KivoVesk/Recording/MediaTime.h"
#include "KivoVesk/VideoEdit/UnitRect.h"

#include <QtCore/QRectF>
#include <QtCore/QUuid>

#include <cstdint>

namespace kivo {

// One numbered rectangle of the frame (unit coordinates, origin top left) that is
// blurred during a span of source time (start inclusive, end exclusive).
struct VideoBlurRegion {
    QUuid id;
    std::int64_t number = 0;
    QRectF rect;
    MediaTimeRange timeRange;

    VideoBlurRegion() = default;
    VideoBlurRegion(QUuid id, std::int64_t number, const QRectF& rect, MediaTimeRange timeRange);

    bool operator==(const VideoBlurRegion& other) const
    {
        return id == other.id && number == other.number && exactlyEqual(rect, other.rect) && timeRange == other.timeRange;
    }
};

}
