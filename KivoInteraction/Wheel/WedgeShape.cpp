/*
 * Computes the closed outline of one wheel segment from the ring's radii and segment count. Gaps
 * and roundings are lengths, so they are turned into angles at each radius where they are needed,
 * which keeps the band between neighbours equally wide from inside to outside.
 */
#include "KivoInteraction/Wheel/WedgeShape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kivo {

namespace {

// The angle at which a point on this radius lies half a gap away from the dividing ray. With gap 6
// and radius 60 it is asin(0.05), about 0.05 radians; the cap keeps asin within its domain for
// tiny radii.
double wedgeGapAngle(double gap, double radius)
{
    return std::asin(std::min(gap / (2 * radius), 0.99));
}

// QPainterPath's arcs take degrees counter-clockwise with y upward; ours run
// clockwise on screen, so the sign flips.
double wedgeQtDegrees(double radians)
{
    return -radians * 180 / std::numbers::pi;
}

}

double WedgeShape::effectiveCornerRadius() const
{
    const double r1 = geometry.innerRadius;
    const double r2 = geometry.outerRadius;
    const double half = std::numbers::pi / geometry.itemCount;
    const double innerGap = wedgeGapAngle(gap, r1);
    // Two corners must fit in the ring's depth and along half the inner edge. With radii 50 and
    // 100, 8 items, gap 6 and a request of 12, the limits are 25 and about 8.3, so 8.3 is used.
    return std::min({ std::max(0.0, cornerRadius), (r2 - r1) / 2, std::max(0.0, r1 * (half - innerGap) / 2) });
}

QPainterPath WedgeShape::path(const QRectF& rect) const
{
    const int n = geometry.itemCount;
    const double r1 = geometry.innerRadius;
    const double r2 = geometry.outerRadius;
    QPainterPath outline;
    // Checked before the divisions by n, r1 and r2 below; an unusable ring gives an empty path.
    if (n < 1 || !(r1 > 0 && r1 < r2))
        return outline;
    const QPointF centre = rect.center();
    auto point = [&](double radius, double theta) {
        return QPointF(centre.x() + radius * std::cos(theta), centre.y() + radius * std::sin(theta));
    };
    auto arc = [&](double radius, double from, double to) {
        const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
        outline.arcTo(box, wedgeQtDegrees(from), wedgeQtDegrees(to) - wedgeQtDegrees(from));
    };
    const double half = std::numbers::pi / n;
    // Index 0 points straight up and indices run clockwise: with 8 items, index 2 gives 90 - 90 =
    // 0 degrees, to the right.
    const double middle = (360.0 / n * index) * std::numbers::pi / 180 - std::numbers::pi / 2;
    const double start = middle - half;
    const double end = middle + half;
    const double ai = wedgeGapAngle(gap, r1);
    const double ao = wedgeGapAngle(gap, r2);
    const double rho = effectiveCornerRadius();
    // The straight sides begin and end where the rounding stops, so their angles are taken at
    // those radii rather than at the ring's edges.
    const double aiSide = wedgeGapAngle(gap, r1 + rho);
    const double aoSide = wedgeGapAngle(gap, r2 - rho);
    const double os = start + ao;
    const double oe = end - ao;
    const double is = start + ai;
    const double ie = end - ai;

    // Runs clockwise along the outer arc, inward down the end side, back along the inner arc and
    // outward up the start side. Each corner is a quadratic curve whose control point is the
    // unrounded corner.
    outline.moveTo(point(r2, os + rho / r2));
    arc(r2, os + rho / r2, oe - rho / r2);
    outline.quadTo(point(r2, oe), point(r2 - rho, end - aoSide));
    outline.lineTo(point(r1 + rho, end - aiSide));
    outline.quadTo(point(r1, ie), point(r1, ie - rho / r1));
    arc(r1, ie - rho / r1, is + rho / r1);
    outline.quadTo(point(r1, is), point(r1 + rho, start + aiSide));
    outline.lineTo(point(r2 - rho, start + aoSide));
    outline.quadTo(point(r2, os), point(r2, os + rho / r2));
    outline.closeSubpath();
    return outline;
}

}
