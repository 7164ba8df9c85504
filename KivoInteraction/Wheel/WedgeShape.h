#pragma once

#include "KivoInteraction/Wheel/WheelGeometry.h"

#include <QtGui/QPainterPath>

namespace kivo {

// The outline of one ring segment: a band of constant width `gap` between
// neighbours and corners rounded by up to `cornerRadius`, centred on the
// middle of `rect` (drawing space, y growing downward).
struct WedgeShape {
    WheelGeometry geometry;
    int index = 0;
    double gap = 6;
    double cornerRadius = 12;

    QPainterPath path(const QRectF& rect) const;
    // The corner rounding actually used (the request, cut to what the ring allows).
    double effectiveCornerRadius() const;
};

}
