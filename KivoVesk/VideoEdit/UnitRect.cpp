/*
 * Orders a rectangle's edges, then clamps them to the unit square, so a width or height never
 * comes out negative.
 */
#include "KivoVesk/VideoEdit/UnitRect.h"

#include <algorithm>
#include <cmath>

namespace kivo {

QRectF normalizedUnitRect(const QRectF& rect)
{
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width()) || !std::isfinite(rect.height()))
        return QRectF(0, 0, 0, 0);
    // A negative width swaps the edges: left 0.75 with width -0.5 gives x0 0.25 and x1 0.75.
    double x0 = std::min(rect.left(), rect.left() + rect.width());
    double x1 = std::max(rect.left(), rect.left() + rect.width());
    double y0 = std::min(rect.top(), rect.top() + rect.height());
    double y1 = std::max(rect.top(), rect.top() + rect.height());
    double left = std::max(0.0, x0), right = std::min(1.0, x1);
    double top = std::max(0.0, y0), bottom = std::min(1.0, y1);
    // Strict, so a rectangle that only touches the border keeps its place with zero width or
    // height.
    if (right < left || bottom < top)
        return QRectF(0, 0, 0, 0);
    return QRectF(left, top, right - left, bottom - top);
}

}
