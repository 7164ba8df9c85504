/*
 * Works out where an annotation lies, whether a click picks it, and how a handle drag or an angle
 * snap moves points. bounds and hitTest branch on the kind held in the payload; drawnReach and the
 * plain box kinds in hitTest build on bounds, and annotationID runs hitTest over a whole list.
 * Nothing is kept between calls, so they can come in any order. Top means the smaller y
 * throughout.
 */
#include "KivoVesk/VeskGeometry.h"

#include "KivoVesk/Annotation.h"
#include "KivoVesk/ArrowGeometry.h"
#include "KivoVesk/VeskTextEffects.h"

#include <QtGui/QPainterPath>
#include <QtGui/QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kivo::VeskGeometry {

namespace {

// Half the stroke of a line, with the thinnest lines (and unusable widths) still
// half a point wide so they stay selectable.
double lineHalfWidth(double lineWidth)
{
    // A NaN width fails the comparison and so takes 0.25 as well; a width of 6 gives 3.
    return lineWidth >= 0.5 ? lineWidth / 2 : 0.25;
}

VeskRect grown(const VeskRect& rect, double amount)
{
    return rect.insetBy(-amount, -amount);
}

// Gives the band within width / 2 of the path as a filled shape, so a contains test on it asks
// whether a point is near the path.
QPainterPath strokedOutline(const QPainterPath& path, double width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setMiterLimit(0);
    QPainterPath stroke = stroker.createStroke(path);
    // With odd-even filling, places where the stroke overlaps itself could count as outside.
    stroke.setFillRule(Qt::WindingFill);
    return stroke;
}

double counterRadius(double fontSize)
{
    // Size 20 gives 16, and sizes up to 15 stay at 12. NaN is tested first because std::max would
    // return it as its first argument.
    return std::isnan(fontSize) ? 12.0 : std::max(0.8 * fontSize, 12.0);
}

double length(double x, double y)
{
    return std::hypot(x, y);
}

}

VeskRect drawnReach(const Annotation& annotation)
{
    const VeskRect box = bounds(annotation).standardized();
    const double lineWidth = std::isfinite(annotation.style.lineWidth) ? std::fabs(annotation.style.lineWidth) : 0.0;
    // Text with line width 3, font size 18 and a 40 by 20 box starts at 10 here; the glyph branch
    // adds max(20, 18), so the reach goes 30 past each side.
    double margin = 2 * lineWidth + 4;
    if (annotation.kind.as<AnnotationKind::Emoji>() || annotation.kind.as<AnnotationKind::Text>()
        || annotation.kind.as<AnnotationKind::Counter>()) {
        const double fontSize = std::isfinite(annotation.style.fontSize) ? std::fabs(annotation.style.fontSize) : 0.0;
        margin += std::max(0.5 * std::max(box.width(), box.height()), fontSize);
    }
    return VeskRect(box.minX() - margin, box.minY() - margin, box.width() + 2 * margin, box.height() + 2 * margin);
}

VeskRect bounds(const Annotation& annotation)
{
    const VeskStyle& style = annotation.style;
    const auto& payload = annotation.kind.payload();
    if (auto* arrow = std::get_if<AnnotationKind::Arrow>(&payload)) {
        const QPainterPath outline = ArrowGeometry::path(arrow->from, arrow->to, style.lineWidth);
        // An arrow without an outline still reports its start point, as a box of no size.
        if (outline.isEmpty())
            return VeskRect(arrow->from.x, arrow->from.y, 0, 0);
        return VeskRect::fromQRectF(outline.boundingRect());
    }
    if (auto* line = std::get_if<AnnotationKind::Line>(&payload)) {
        // Taking minima and absolute differences lets the ends come in either order. A level line
        // has no height here; growing it by the half width gives it some.
        const VeskRect box(std::min(line->from.x, line->to.x), std::min(line->from.y, line->to.y),
            std::fabs(line->to.x - line->from.x), std::fabs(line->to.y - line->from.y));
        return grown(box, lineHalfWidth(style.lineWidth));
    }
    if (auto* shape = std::get_if<AnnotationKind::Shape>(&payload))
        return shape->rect.standardized();
    if (auto* text = std::get_if<AnnotationKind::Text>(&payload)) {
        const double margin = VeskTextEffects::forText(style.fontSize, style.color, style.textOutline).margin();
        return grown(text->content.rect.standardized(), margin);
    }
    if (auto* emoji = std::get_if<AnnotationKind::Emoji>(&payload))
        return emoji->rect.standardized();
    if (auto* counter = std::get_if<AnnotationKind::Counter>(&payload)) {
        const double r = counterRadius(style.fontSize);
        return VeskRect(counter->center.x - r, counter->center.y - r, 2 * r, 2 * r);
    }
    if (auto* pen = std::get_if<AnnotationKind::Pen>(&payload)) {
        if (pen->points.empty())
            return VeskRect(0, 0, 0, 0);
        // Starting from the first point rather than zero keeps the origin out of the box. A single
        // point gives a box of no size.
        double left = pen->points.front().x, right = left;
        double top = pen->points.front().y, bottom = top;
        for (const VeskPoint& p : pen->points) {
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
        return VeskRect(left, top, right - left, bottom - top);
    }
    if (auto* redact = std::get_if<AnnotationKind::Redact>(&payload))
        return redact->rect.standardized();
    return VeskRect(0, 0, 0, 0);
}

bool hitTest(const Annotation& annotation, VeskPoint point, double tolerance)
{
    const VeskStyle& style = annotation.style;
    const auto& payload = annotation.kind.payload();
    const QPointF qPoint = point.toQPointF();

    if (auto* line = std::get_if<AnnotationKind::Line>(&payload)) {
        // Slack and half width add up: a fat line is easier to catch.
        return distanceToSegment(point, line->from, line->to)
            <= std::max(tolerance, 0.0) + lineHalfWidth(style.lineWidth);
    }
    if (auto* arrow = std::get_if<AnnotationKind::Arrow>(&payload)) {
        const QPainterPath outline = ArrowGeometry::path(arrow->from, arrow->to, style.lineWidth);
        if (outline.isEmpty())
            return false;
        // The fill is tested before the edge band, because the middle of a thick arrow can lie
        // farther than the tolerance from its outline.
        if (outline.contains(qPoint))
            return true;
        if (!(tolerance > 0))
            return false;
        // The stroke lies half on each side of the outline, so doubling the tolerance gives the
        // full slack outside it.
        return strokedOutline(outline, 2 * tolerance).contains(qPoint);
    }

    // Everything else takes the larger of the half width and the slack.
    const double d = std::fmax(style.lineWidth / 2, tolerance);
    // Width 4 with tolerance 6 makes d 6. If one of the two is NaN, fmax takes the other.
    if (auto* shape = std::get_if<AnnotationKind::Shape>(&payload)) {
        const VeskRect r = shape->rect.standardized();
        switch (shape->variant) {
        case ShapeVariant::rect: {
            if (!grown(r, d).contains(point))
                return false;
            // Cuts out the middle: in a large rectangle with d 6, a point 4 inside an edge hits,
            // while one at least 10 from every edge misses.
            const VeskRect inner = r.insetBy(d, d);
            return !inner.contains(point);
        }
        case ShapeVariant::filledRect:
            return grown(r, d).contains(point);
        case ShapeVariant::ellipse: {
            // An ellipse without width or height is never hit; the negated test turns away NaN
            // sides too.
            if (!(r.width() > 0 && r.height() > 0))
                return false;
            QPainterPath ellipse;
            ellipse.addEllipse(r.toQRectF());
            return strokedOutline(ellipse, 2 * d).contains(qPoint);
        }
        }
        return false;
    }
    if (auto* pen = std::get_if<AnnotationKind::Pen>(&payload)) {
        const auto& points = pen->points;
        if (points.empty())
            return false;
        // One point makes no segment, so the loop below would never find it.
        if (points.size() == 1)
            return length(point.x - points[0].x, point.y - points[0].y) <= d;
        for (std::size_t i = 1; i < points.size(); ++i) {
            if (distanceToSegment(point, points[i - 1], points[i]) <= d)
                return true;
        }
        return false;
    }
    // Text, emoji, counters and redactions: anywhere in the box.
    return grown(bounds(annotation), d).contains(point);
}

std::optional<QUuid> annotationID(VeskPoint point, const std::vector<Annotation>& annotations, double tolerance)
{
    // Runs from the back so that the last annotation in the list wins where several overlap.
    for (auto it = annotations.rbegin(); it != annotations.rend(); ++it) {
        if (it->kind.is<AnnotationKind::Redact>())
            continue;
        if (hitTest(*it, point, tolerance))
            return it->id;
    }
    // Entered only when the first pass found nothing, which is what puts redactions behind all
    // other kinds.
    for (auto it = annotations.rbegin(); it != annotations.rend(); ++it) {
        if (it->kind.is<AnnotationKind::Redact>() && hitTest(*it, point, tolerance))
            return it->id;
    }
    return std::nullopt;
}

double distanceToSegment(VeskPoint point, VeskPoint a, VeskPoint b)
{
    const double vx = b.x - a.x, vy = b.y - a.y;
    const double qx = point.x - a.x, qy = point.y - a.y;
    const double n = vx * vx + vy * vy;
    // Both ends coincide, or a coordinate is NaN: measure to a instead of dividing by n.
    if (!(n > 0))
        return length(qx, qy);
    double t = (qx * vx + qy * vy) / n;
    // From (0, 0) to (10, 0), the point (13, 4) gives t = 1.3, clamped to 1, so the distance is 5,
    // measured to b. NaN would pass through clamp, so it is replaced by the end b first.
    t = std::isnan(t) ? 1.0 : std::clamp(t, 0.0, 1.0);
    return length(qx - t * vx, qy - t * vy);
}

std::map<ResizeHandle, VeskPoint> handlePoints(const VeskRect& rect)
{
    const double minX = rect.minX(), midX = rect.midX(), maxX = rect.maxX();
    const double minY = rect.minY(), midY = rect.midY(), maxY = rect.maxY();
    return {
        { ResizeHandle::topLeft, { minX, minY } },
        { ResizeHandle::top, { midX, minY } },
        { ResizeHandle::topRight, { maxX, minY } },
        { ResizeHandle::right, { maxX, midY } },
        { ResizeHandle::bottomRight, { maxX, maxY } },
        { ResizeHandle::bottom, { midX, maxY } },
        { ResizeHandle::bottomLeft, { minX, maxY } },
        { ResizeHandle::left, { minX, midY } },
    };
}

std::optional<ResizeHandle> handle(VeskPoint point, const VeskRect& rect, double tolerance)
{
    const auto points = handlePoints(rect);
    // Zones overlap on a small rectangle, so this order decides which handle wins; the map's own
    // order plays no part.
    for (ResizeHandle candidate : allResizeHandles) {
        const VeskPoint h = points.at(candidate);
        if (std::fabs(h.x - point.x) <= tolerance && std::fabs(h.y - point.y) <= tolerance)
            return candidate;
    }
    return std::nullopt;
}

VeskRect resize(ResizeHandle handle, const VeskRect& rect, VeskPoint point)
{
    // Each handle replaces only the edges it touches: a corner moves two, a side handle one,
    // ignoring the point's other coordinate.
    double left = rect.minX(), right = rect.maxX(), top = rect.minY(), bottom = rect.maxY();
    switch (handle) {
    case ResizeHandle::topLeft: left = point.x; top = point.y; break;
    case ResizeHandle::top: top = point.y; break;
    case ResizeHandle::topRight: right = point.x; top = point.y; break;
    case ResizeHandle::right: right = point.x; break;
    case ResizeHandle::bottomRight: right = point.x; bottom = point.y; break;
    case ResizeHandle::bottom: bottom = point.y; break;
    case ResizeHandle::bottomLeft: left = point.x; bottom = point.y; break;
    case ResizeHandle::left: left = point.x; break;
    }
    // Dragging the right handle of a rectangle spanning 10 to 50 to x = 4 leaves left at 10 and
    // right at 4, which becomes x 4 with width 6.
    return VeskRect(std::min(left, right), std::min(top, bottom), std::fabs(right - left), std::fabs(bottom - top));
}

VeskPoint snapAngle(VeskPoint start, VeskPoint end)
{
    const double dx = end.x - start.x, dy = end.y - start.y;
    const double theta = std::atan2(dy, dx);
    constexpr double step = std::numbers::pi / 4;
    // An offset of (10, 4) lies at about 21.8 degrees, which rounds to 0, so the end lands about
    // 10.77 to the right of start. When both points coincide the distance is 0 and start comes
    // back.
    const double snapped = std::round(theta / step) * step;
    const double distance = std::hypot(dx, dy);
    return { start.x + distance * std::cos(snapped), start.y + distance * std::sin(snapped) };
}

}

namespace kivo {

VeskRect Annotation::bounds() const
{
    // The qualifier is needed: a plain bounds would find this member, which takes no argument.
    return VeskGeometry::bounds(*this);
}

}
