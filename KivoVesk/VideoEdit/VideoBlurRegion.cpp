/*
 * Normalises a region's rectangle at construction only; a later write to the public field is not
 * clipped.
 */
#include "KivoVesk/VideoEdit/VideoBlurRegion.h"

#include "KivoVesk/VideoEdit/UnitRect.h"

namespace kivo {

VideoBlurRegion::VideoBlurRegion(QUuid id, std::int64_t number, const QRectF& rect, MediaTimeRange timeRange)
    : id(id)
    , number(number)
    , rect(normalizedUnitRect(rect))
    , timeRange(timeRange)
{
}

}
