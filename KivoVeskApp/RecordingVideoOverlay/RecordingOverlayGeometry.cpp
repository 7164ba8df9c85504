/*
 * Holds the arithmetic of the overlay: mapping between view points and fractions of the source
 * frame, resizing and fitting rectangles, and hit testing. Edits are computed in fractions, where
 * the frame runs from 0 to 1 on both axes, while handle hits are measured in view points. The
 * functions change nothing; editedRect takes the rectangle from the start of a drag and the whole
 * distance since, and picks the move, the free resize or the locked resize.
 */
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayGeometry.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

double overlayGeometryClamp(double value, double low, double high) { return std::min(std::max(value, low), high); }

// The position of a rectangle's edge kept inside the frame: between 0 and 1 - size.
double overlayGeometryInsideFrame(double origin, double size) { return std::min(std::max(origin, 0.0), std::max(1 - size, 0.0)); }

// Moves only the edges the handle belongs to; the opposite ones stay. A left edge stops at 0 and
// at the minimum width before the right edge: with edges at 0.2 and 0.6 and a minimum of 0.01, a
// distance of 0.5 puts it at 0.59, not 0.7.
QRectF overlayGeometryFreeResize(RecordingOverlayHandle handle, const QRectF& o, QPointF delta, QSizeF minimum)
{
    using namespace RecordingOverlayHandles;
    double left = o.left(), right = o.right(), top = o.top(), bottom = o.bottom();
    if (isLeftSide(handle))
        left = std::min(std::max(o.left() + delta.x(), 0.0), std::max(o.right() - minimum.width(), 0.0));
    if (isRightSide(handle))
        right = std::max(std::min(o.right() + delta.x(), 1.0), left + minimum.width());
    if (isTopRow(handle))
        top = std::min(std::max(o.top() + delta.y(), 0.0), std::max(o.bottom() - minimum.height(), 0.0));
    if (isBottomRow(handle))
        bottom = std::max(std::min(o.bottom() + delta.y(), 1.0), top + minimum.height());
    return QRectF(left, top, right - left, bottom - top);
}

// Here r is width over height in fractions of the frame. The width is chosen first and the height
// follows as width / r, so the ratio holds after every limit. With the top-left corner fixed at
// (0.2, 0.2) and r = 1, a proposed width of 1.0 is cut to 0.8 and ends exactly at the frame's
// edge.
QRectF overlayGeometryLockedResize(RecordingOverlayHandle handle, double r, const QRectF& o, QPointF delta, QSizeF minimum)
{
    using namespace RecordingOverlayHandles;
    const bool leftSide = isLeftSide(handle), rightSide = isRightSide(handle);
    const bool topRow = isTopRow(handle), bottomRow = isBottomRow(handle);
    const bool horizontalEdge = !leftSide && !rightSide; // top or bottom
    const bool verticalEdge = !topRow && !bottomRow;     // left or right

    // The anchor is the point that stays put: the opposite edge, or the centre along an axis the
    // handle does not move, where the rectangle grows both ways.
    const double ax = leftSide ? o.right() : rightSide ? o.left() : o.center().x();
    const double ay = topRow ? o.bottom() : bottomRow ? o.top() : o.center().y();
    // From a centre the nearer frame edge decides: an anchor at 0.3 leaves 2 * 0.3 = 0.6.
    const double maxW = leftSide ? ax : rightSide ? 1 - ax : 2 * std::min(ax, 1 - ax);
    const double maxH = topRow ? ay : bottomRow ? 1 - ay : 2 * std::min(ay, 1 - ay);

    const QPointF unit = unitOffset(handle);
    const double widthDriven = o.width() + unit.x() * delta.x();
    const double heightDriven = (o.height() + unit.y() * delta.y()) * r;
    // A corner follows the axis that moved further, with the vertical distance multiplied by r to
    // compare both as widths. With r = 2 and a distance of (0.1, 0.08), 0.16 exceeds 0.1 and the
    // height leads.
    double proposed = widthDriven;
    if (horizontalEdge)
        proposed = heightDriven;
    else if (!verticalEdge && std::abs(delta.x()) < std::abs(delta.y() * r))
        proposed = heightDriven;

    const double limit = std::min(maxW, maxH * r);
    // The minimum is itself capped by the room available, so a tight anchor gives a smaller
    // rectangle rather than one outside the frame.
    const double lower = std::min(std::max(minimum.width(), minimum.height() * r), limit);
    const double newW = std::min(limit, std::max(proposed, lower));
    const double newH = newW / r;
    const double x = leftSide ? ax - newW : rightSide ? ax : ax - newW / 2;
    const double y = topRow ? ay - newH : bottomRow ? ay : ay - newH / 2;
    return QRectF(x, y, newW, newH);
}

}

// With the source shown from 0.25 to 0.75 across 800 points, a left edge of 0.5 lands at 400.
// Nothing is clamped, so a region outside the shown crop maps outside the picture.
QRectF RecordingOverlayGeometry::viewRect(const QRectF& n) const
{
    const QRectF& d = displayedSourceRect;
    const QRectF& v = videoRect;
    return QRectF(v.left() + (n.left() - d.left()) / d.width() * v.width(),
        v.top() + (n.top() - d.top()) / d.height() * v.height(), n.width() / d.width() * v.width(),
        n.height() / d.height() * v.height());
}

QPointF RecordingOverlayGeometry::normalizedPoint(const QPointF& p) const
{
    const QRectF& d = displayedSourceRect;
    const QRectF& v = videoRect;
    // A picture of zero width can give 0 / 0, and a NaN would pass through the clamp's comparisons
    // unpredictably, so it is turned into 0 first.
    auto unit = [](double value) { return std::isnan(value) ? 0.0 : overlayGeometryClamp(value, 0, 1); };
    const double tx = unit((p.x() - v.left()) / v.width());
    const double ty = unit((p.y() - v.top()) / v.height());
    return { d.left() + d.width() * tx, d.top() + d.height() * ty };
}

// Converts an output ratio to one between fractions. On a 1920 × 1080 source, 16:9 becomes 1 and a
// square becomes 1080 / 1920 = 0.5625. The negated comparisons also reject NaN sizes.
std::optional<double> RecordingOverlayGeometry::normalizedAspect(RecordingOverlayAspect aspect) const
{
    const std::optional<double> ratio = RecordingOverlayAspects::ratio(aspect);
    if (!ratio || !sourceSize || !(sourceSize->width() > 0) || !(sourceSize->height() > 0))
        return std::nullopt;
    return *ratio * sourceSize->height() / sourceSize->width();
}

// Two source pixels per side, as a fraction: about 0.00104 for 1920. A side shorter than two
// pixels must be used whole.
QSizeF RecordingOverlayGeometry::minimumNormalizedSize() const
{
    if (!sourceSize)
        return { 0.001, 0.001 };
    auto side = [](double pixels) { return pixels >= 2 ? std::min(2 / pixels, 1.0) : 1.0; };
    return { side(sourceSize->width()), side(sourceSize->height()) };
}

QRectF RecordingOverlayGeometry::editedRect(std::optional<RecordingOverlayHandle> handle, std::optional<double> aspect,
    const QRectF& o, QPointF delta) const
{
    // A move keeps the size and stops at the frame: a rectangle 0.4 wide pushed to 0.7 ends at
    // 0.6. The aspect plays no part.
    if (!handle) {
        return QRectF(overlayGeometryInsideFrame(o.left() + delta.x(), o.width()),
            overlayGeometryInsideFrame(o.top() + delta.y(), o.height()), o.width(), o.height());
    }
    if (!aspect)
        return overlayGeometryFreeResize(*handle, o, delta, minimumNormalizedSize());
    return overlayGeometryLockedResize(*handle, *aspect, o, delta, minimumNormalizedSize());
}

// Takes the largest rectangle of ratio r that fits inside the draft, unless the minimum forces
// more, and keeps its centre where the frame allows. With r = 1, a draft at (0.1, 0.1) of 0.8 ×
// 0.4 becomes 0.4 × 0.4 at (0.3, 0.1).
QRectF RecordingOverlayGeometry::fittedCropDraft(const QRectF& draft, double r) const
{
    const QSizeF minimum = minimumNormalizedSize();
    // The height is w / r and may not exceed 1, so for r below 1 the width may not exceed r.
    const double maxW = std::min(r, 1.0);
    const double lower = std::min(std::max(minimum.width(), minimum.height() * r), maxW);
    const double w = std::min(maxW, std::max(std::min(draft.width(), draft.height() * r), lower));
    const double h = w / r;
    const double x = overlayGeometryInsideFrame(draft.center().x() - w / 2, w);
    const double y = overlayGeometryInsideFrame(draft.center().y() - h / 2, h);
    return QRectF(x, y, w, h);
}

// Finds the nearest handle first and only then tests the reach, so on a small rectangle with
// crowded handles the closest one wins. On a tie the earlier in allCases is kept.
std::optional<RecordingOverlayHandle> RecordingOverlayGeometry::handle(const QPointF& p, const QRectF& rect)
{
    const auto& cases = RecordingOverlayHandles::allCases();
    RecordingOverlayHandle kept = cases.front();
    double keptDistance = std::hypot(RecordingOverlayHandles::point(kept, rect).x() - p.x(),
        RecordingOverlayHandles::point(kept, rect).y() - p.y());
    for (RecordingOverlayHandle candidate : cases) {
        const QPointF at = RecordingOverlayHandles::point(candidate, rect);
        const double distance = std::hypot(at.x() - p.x(), at.y() - p.y());
        if (distance < keptDistance) {
            kept = candidate;
            keptDistance = distance;
        }
    }
    const QPointF at = RecordingOverlayHandles::point(kept, rect);
    // The reach is a square of 10 view points each way, not a circle: a press 9 off on both axes
    // still counts.
    if (std::abs(at.x() - p.x()) <= 10 && std::abs(at.y() - p.y()) <= 10)
        return kept;
    return std::nullopt;
}

// Left and top edges count as inside, right and bottom do not, so a point on a shared edge belongs
// to one of two adjoining rectangles. An empty rectangle contains nothing.
bool RecordingOverlayGeometry::contains(const QRectF& rect, const QPointF& p)
{
    const QRectF r = rect.normalized();
    return !r.isEmpty() && p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

}
