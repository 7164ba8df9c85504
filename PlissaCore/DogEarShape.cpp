/*
 * Traces the cut-corner sheet as one closed path, clockwise from the top edge, after shrinking the
 * rectangle by the inset. Radius and cut are adjusted for that inset and then clamped to what is
 * left.
 */
#include "PlissaCore/DogEarShape.h"

#include <algorithm>

namespace kivo {

QPainterPath DogEarShape::path(const QRectF& rect) const
{
    const double d = insetAmount;
    const QRectF inner = rect.normalized().adjusted(d, d, -d, -d);
    const double width = inner.width();
    const double height = inner.height();
    // An inset that uses up the rectangle gives an empty path.
    if (width <= 0 || height <= 0)
        return {};

    const double shorter = std::min(width, height);
    // Half the shorter side is the limit, so neighbouring rounded corners can't overlap: radius 20
    // on a 30 by 100 sheet becomes 15.
    const double r = std::min(std::max(cornerRadius - d, 0.0), 0.5 * shorter);
    // Insetting a 45-degree cut by d shortens each of its legs by (2 - sqrt 2) d.
    const double f = std::min(std::max(size - d * 0.5857864376269049, 0.0), shorter);

    const double minX = inner.left();
    const double maxX = inner.right();
    const double minY = inner.top();
    const double maxY = inner.bottom();

    QPainterPath path;
    path.moveTo(minX + r, minY);
    path.lineTo(maxX - f, minY);
    path.lineTo(maxX, minY + f);
    path.lineTo(maxX, maxY - r);
    path.quadTo(maxX, maxY, maxX - r, maxY);
    path.lineTo(minX + r, maxY);
    path.quadTo(minX, maxY, minX, maxY - r);
    path.lineTo(minX, minY + r);
    path.quadTo(minX, minY, minX + r, minY);
    path.closeSubpath();
    return path;
}

}
