#pragma once

#include <QPainterPath>
#include <QRectF>

namespace kivo {

// A rounded rectangle whose top-right corner is cut off at 45 degrees: the
// sheet with a folded corner. Rounded corners are quadratic curves with the
// rectangle's corner as control point. Always cuts the top-right corner;
// DogEar mirrors it for right-to-left layouts.
struct DogEarShape {
    double size = 0;         // leg of the cut corner
    double cornerRadius = 0; // radius of the three rounded corners
    double insetAmount = 0;

    DogEarShape(double size, double cornerRadius) : size(size), cornerRadius(cornerRadius) { }

    DogEarShape inset(double amount) const
    {
        DogEarShape copy = *this;
        copy.insetAmount += amount;
        return copy;
    }

    QPainterPath path(const QRectF& rect) const;
};

}
