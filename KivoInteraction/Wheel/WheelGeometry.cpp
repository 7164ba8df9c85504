/*
 * Pure arithmetic on the ring: it turns a pointer offset into a segment number and works out where
 * a segment's label goes and how wide it may be. Hit testing and label layout both take their
 * angles from the item count, so a label sits on the middle line of the segment that the pointer
 * finds there.
 */
#include "KivoInteraction/Wheel/WheelGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kivo {

double WheelGeometry::angle(int index) const
{
    if (itemCount < 1)
        return 0;
    return 360.0 / itemCount * index;
}

std::optional<int> WheelGeometry::index(QPointF offset) const
{
    if (itemCount < 1)
        return std::nullopt;
    const double distance = std::hypot(offset.x(), offset.y());
    // Written as a negated range so that a NaN distance is refused too.
    if (!(distance >= innerRadius && distance <= outerRadius + hitSlop))
        return std::nullopt;
    double degrees = std::atan2(offset.x(), offset.y()) * 180 / std::numbers::pi;
    if (degrees < 0)
        degrees += 360;
    const double step = 360.0 / itemCount;
    // Half a step is added because segments are centred on their angles. With 8 segments, 340
    // degrees gives floor(362.5 / 45) = 8, which the modulo wraps to segment 0.
    const int found = static_cast<int>(std::floor((degrees + step / 2) / step));
    return found % itemCount;
}

double WheelGeometry::labelRadius() const
{
    const double r1 = innerRadius;
    const double r2 = outerRadius;
    if (itemCount >= 3 && r1 < r2) {
        const double half = std::numbers::pi / itemCount;
        return (2 * std::sin(half) / (3 * half)) * (r1 * r1 + r1 * r2 + r2 * r2) / (r1 + r2);
    }
    return (r1 + r2) / 2;
}

double WheelGeometry::labelPlacementRadius() const
{
    // With three segments the centroid lies at about 98, so the middle radius of 112 wins; with
    // eight it is about 116 and is kept.
    return std::max(labelRadius(), (innerRadius + outerRadius) / 2);
}

double WheelGeometry::labelWidth(int index) const
{
    constexpr double halfHeight = 20;
    const double theta = angle(index) * std::numbers::pi / 180;
    const double radius = labelPlacementRadius();
    const double x = radius * std::sin(theta);
    const double y = -radius * std::cos(theta);
    const double outerLimit = outerRadius - 6;
    // Until the return, `width` is half the box: each limit is measured from the label's centre.
    double width = std::sqrt(std::max(0.0, outerLimit * outerLimit - std::pow(std::abs(y) + halfHeight, 2))) - std::abs(x);
    width = std::min(width, 44.0);
    const double edge = std::max(0.0, std::abs(y) - halfHeight);
    const double innerLimit = innerRadius + 6;
    if (edge < innerLimit)
        width = std::min(width, std::abs(x) - std::sqrt(innerLimit * innerLimit - edge * edge));
    if (itemCount >= 2) {
        const double alpha = std::numbers::pi / itemCount;
        for (double side : { -1.0, 1.0 }) {
            const double phi = theta + side * alpha;
            const double c = std::cos(phi);
            const double t = std::sin(phi);
            if (std::abs(c) > 0.000001)
                width = std::min(width, (-side * (x * c + y * t) - halfHeight * std::abs(t) - 3 - 6) / std::abs(c));
        }
    }
    return std::max(0.0, 2 * width);
}

}
