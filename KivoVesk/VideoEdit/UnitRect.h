#pragma once

#include <QtCore/QRectF>

namespace kivo {

// A rectangle brought into the unit square: standardised and clipped; the zero
// rectangle when a component is not finite or nothing of it lies inside.
QRectF normalizedUnitRect(const QRectF& rect);

}

namespace kivo {

// Equal in position and size, with no tolerance.
inline bool exactlyEqual(const QRectF& a, const QRectF& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

}
