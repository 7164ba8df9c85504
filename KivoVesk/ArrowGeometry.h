#pragma once

#include "KivoVesk/VeskGeometryTypes.h"

#include <QtGui/QPainterPath>

namespace kivo {

// The filled outline of an arrow: a shaft that tapers from the head back to a
// rounded tail, and a head with rounded barbs and tip. Drawing fills it, and the
// bounds and hit tests measure the very same outline, so what the user clicks is
// what they see.
namespace ArrowGeometry {

struct Metrics {
    double neckWidth = 0;    // shaft width where it meets the head
    double tailWidth = 0;    // shaft width at the tail
    double headLength = 0;   // along the shaft
    double headWidth = 0;    // across the two barbs
    double cornerRadius = 0; // rounding of the outline's corners

    bool operator==(const Metrics&) const = default;
};

// The dimensions for an arrow of length `length` drawn with `lineWidth`; widths
// below 0.5 (and NaN) count as 0.5. Short arrows get a head at most 0.45 of their
// length.
Metrics metrics(double length, double lineWidth);

// The closed outline in canvas coordinates (winding fill), or an empty path when an
// input is not finite or the arrow has no length.
QPainterPath path(VeskPoint from, VeskPoint to, double lineWidth);

}

}
