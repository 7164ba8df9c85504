/*
 * Turns two end points and a line width into a closed arrow outline. The sizes come from metrics,
 * path uses them to place seven points along the x axis, addRoundedCorner rounds the five corners
 * from neck to neck, and one transform carries the result onto the canvas. No state is kept
 * between calls.
 */
#include "KivoVesk/ArrowGeometry.h"

#include <algorithm>
#include <cmath>

namespace kivo::ArrowGeometry {

namespace {

// A corner at `vertex` between the edges from `from` and to `to`, cut back by at
// most `radius` along each edge and rounded with a quadratic curve whose control
// point is the vertex itself.
void addRoundedCorner(QPainterPath& path, QPointF from, QPointF vertex, QPointF to, double radius)
{
    const QPointF toFrom = from - vertex;
    const QPointF toTo = to - vertex;
    const double a = std::hypot(toFrom.x(), toFrom.y());
    const double c = std::hypot(toTo.x(), toTo.y());
    if (a > 0 && c > 0) {
        // A corner takes at most half of an edge, so two corners sharing that edge cannot overlap.
        // With edges of 4 and 10 and a radius of 3, r is 2.
        const double r = std::min({ radius, a / 2, c / 2 });
        path.lineTo(vertex + toFrom * (r / a));
        path.quadTo(vertex, vertex + toTo * (r / c));
    } else {
        path.lineTo(vertex);
    }
}

}

Metrics metrics(double length, double lineWidth)
{
    const double w = std::isnan(lineWidth) ? 0.5 : std::max(lineWidth, 0.5);
    Metrics m;
    // Length 100 and line width 4 give a head 18 long and 15.3 wide, a neck of 4, a tail of 1 and
    // corners of 1.2.
    m.headLength = std::min(0.45 * length, 3.5 * w + 4);
    m.headWidth = 0.85 * m.headLength;
    m.neckWidth = std::min(0.6 * m.headWidth, w);
    m.tailWidth = std::min(0.6 * m.neckWidth, std::max(0.25 * m.neckWidth, 1.0));
    m.cornerRadius = std::min({ 0.08 * m.headLength, 0.3 * w, 3.0 });
    return m;
}

QPainterPath path(VeskPoint from, VeskPoint to, double lineWidth)
{
    QPainterPath outline;
    outline.setFillRule(Qt::WindingFill);
    if (!std::isfinite(from.x) || !std::isfinite(from.y) || !std::isfinite(to.x) || !std::isfinite(to.y)
        || !std::isfinite(lineWidth))
        return outline;
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    const double length = std::hypot(dx, dy);
    // Finite end points can still lie so far apart that the length overflows to infinity, and a
    // zero length would be a divisor below.
    if (!std::isfinite(length) || !(length > 0))
        return outline;

    const Metrics m = metrics(length, lineWidth);
    const double neckX = length - m.headLength;
    // Local frame: the tail at the origin, the tip on the positive x axis.
    const QPointF p0(0, -m.tailWidth / 2);
    const QPointF n1(neckX, -m.neckWidth / 2);
    const QPointF b1(neckX, -m.headWidth / 2);
    const QPointF tip(length, 0);
    const QPointF b2(neckX, m.headWidth / 2);
    const QPointF n2(neckX, m.neckWidth / 2);
    const QPointF p3(0, m.tailWidth / 2);

    QPainterPath local;
    local.setFillRule(Qt::WindingFill);
    local.moveTo(p0);
    addRoundedCorner(local, p0, n1, b1, m.cornerRadius);
    addRoundedCorner(local, n1, b1, tip, m.cornerRadius);
    addRoundedCorner(local, b1, tip, b2, m.cornerRadius / 2);
    addRoundedCorner(local, tip, b2, n2, m.cornerRadius);
    addRoundedCorner(local, b2, n2, p3, m.cornerRadius);
    local.lineTo(p3);
    // The curve reaches half way to its control point, so the tail bulges a quarter of its width
    // behind the start.
    local.quadTo(QPointF(-m.tailWidth / 2, 0), p0);
    local.closeSubpath();

    // A pure rotation and shift: widths keep their size, and (length, 0) lands on the end point.
    const QTransform toCanvas(dx / length, dy / length, -dy / length, dx / length, from.x, from.y);
    outline = toCanvas.map(local);
    outline.setFillRule(Qt::WindingFill);
    return outline;
}

}
