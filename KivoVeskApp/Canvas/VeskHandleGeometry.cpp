/*
 * Lists the handles of a box, finds the one nearest a point and computes the box that a handle
 * drag produces. The side predicates overlap at corners, topLeft being both left and top, which
 * lets resizedRect treat the two axes separately. The functions keep no state. Zoom matters only
 * in handles; nearestHandle expects its reach in the same units as the points.
 */
#include "KivoVeskApp/Canvas/VeskHandleGeometry.h"

#include "KivoVesk/VeskGeometry.h"

#include <cmath>

namespace kivo::VeskHandleGeometry {

namespace {

    // Below this on-screen size a box is too small to tell edge handles from
    // corners.
    constexpr double edgeHandleThreshold = 32;

} // namespace

bool isLeft(ResizeHandle handle)
{
    return handle == ResizeHandle::topLeft || handle == ResizeHandle::left || handle == ResizeHandle::bottomLeft;
}

bool isRight(ResizeHandle handle)
{
    return handle == ResizeHandle::topRight || handle == ResizeHandle::right || handle == ResizeHandle::bottomRight;
}

bool isTop(ResizeHandle handle)
{
    return handle == ResizeHandle::topLeft || handle == ResizeHandle::top || handle == ResizeHandle::topRight;
}

bool isBottom(ResizeHandle handle)
{
    return handle == ResizeHandle::bottomLeft || handle == ResizeHandle::bottom || handle == ResizeHandle::bottomRight;
}

// The final return covers a value outside the listed cases and hands it back unchanged.
ResizeHandle opposite(ResizeHandle handle)
{
    switch (handle) {
    case ResizeHandle::topLeft:
        return ResizeHandle::bottomRight;
    case ResizeHandle::top:
        return ResizeHandle::bottom;
    case ResizeHandle::topRight:
        return ResizeHandle::bottomLeft;
    case ResizeHandle::right:
        return ResizeHandle::left;
    case ResizeHandle::bottomRight:
        return ResizeHandle::topLeft;
    case ResizeHandle::bottom:
        return ResizeHandle::top;
    case ResizeHandle::bottomLeft:
        return ResizeHandle::topRight;
    case ResizeHandle::left:
        return ResizeHandle::right;
    }
    return handle;
}

std::vector<VeskHandleEntry> handles(const VeskRect& rect, double zoom, bool includeEdges, bool isText)
{
    // The order matters beyond drawing: nearestHandle keeps the first of two equally near entries,
    // so corners come before sides.
    std::vector<ResizeHandle> order { ResizeHandle::topLeft, ResizeHandle::topRight, ResizeHandle::bottomRight,
        ResizeHandle::bottomLeft };
    // Text takes this branch whatever includeEdges says and skips the size check, so even a tiny
    // text keeps its side handles.
    if (isText) {
        order.push_back(ResizeHandle::right);
        order.push_back(ResizeHandle::left);
    } else if (includeEdges && zoom * rect.width() >= edgeHandleThreshold
        && zoom * rect.height() >= edgeHandleThreshold) {
        order.insert(order.end(), { ResizeHandle::top, ResizeHandle::right, ResizeHandle::bottom, ResizeHandle::left });
    }
    const auto points = VeskGeometry::handlePoints(rect);
    std::vector<VeskHandleEntry> entries;
    entries.reserve(order.size());
    for (ResizeHandle handle : order)
        entries.push_back({ handle, points.at(handle) });
    return entries;
}

std::optional<ResizeHandle> nearestHandle(const std::vector<VeskHandleEntry>& handles, VeskPoint point, double reach)
{
    std::optional<ResizeHandle> best;
    double bestDistance = 0;
    for (const auto& entry : handles) {
        const double dx = entry.point.x - point.x;
        const double dy = entry.point.y - point.y;
        // Written as a negated test so that a NaN coordinate or reach skips the entry instead of
        // accepting it.
        if (!(std::abs(dx) <= reach && std::abs(dy) <= reach))
            continue;
        const double distance = std::hypot(dx, dy);
        if (!best || distance < bestDistance) {
            best = entry.handle;
            bestDistance = distance;
        }
    }
    return best;
}

VeskRect resizedRect(
    ResizeHandle handle, std::optional<double> aspect, bool fromCenter, const VeskRect& input, VeskPoint q)
{
    const VeskRect rect = input.standardized();
    const bool horizontal = isLeft(handle) || isRight(handle);
    const bool vertical = isTop(handle) || isBottom(handle);

    // The anchor is the point that stays put. On an axis the handle does not drag it remains the
    // middle, so growth forced by the aspect spreads evenly to both sides. For topLeft it becomes
    // (maxX, maxY).
    VeskPoint anchor { rect.midX(), rect.midY() };
    if (!fromCenter) {
        if (isLeft(handle))
            anchor.x = rect.maxX();
        else if (isRight(handle))
            anchor.x = rect.minX();
        if (isTop(handle))
            anchor.y = rect.maxY();
        else if (isBottom(handle))
            anchor.y = rect.minY();
    }
    // From the centre, the pointer's distance is only half the new size.
    const double k = fromCenter ? 2 : 1;

    // The absolute distance lets the pointer cross the anchor, and the floor of 1 keeps the
    // divisions below away from zero.
    double width = horizontal ? std::max(k * std::abs(q.x - anchor.x), 1.0) : rect.width();
    double height = vertical ? std::max(k * std::abs(q.y - anchor.y), 1.0) : rect.height();

    // An edge handle sets its own dimension and the other follows. A corner enlarges whichever
    // side is too short: 100 x 80 with aspect 2 has ratio 1.25, so the width becomes 160 and the
    // height stays 80.
    if (aspect && *aspect > 0) {
        const double a = *aspect;
        if (!horizontal)
            width = height * a;
        else if (!vertical)
            height = width / a;
        else if (width / height <= a)
            width = height * a;
        else
            height = width / a;
    }

    // The box lies on the pointer's side of the anchor. With the right handle, anchor 10 and
    // pointer 4, the width is 6 and x becomes 4.
    double x;
    if (fromCenter)
        x = anchor.x - width / 2;
    else if (horizontal)
        x = q.x >= anchor.x ? anchor.x : anchor.x - width;
    else
        x = anchor.x - width / 2;
    double y;
    if (fromCenter)
        y = anchor.y - height / 2;
    else if (vertical)
        y = q.y >= anchor.y ? anchor.y : anchor.y - height;
    else
        y = anchor.y - height / 2;
    return { x, y, width, height };
}

} // namespace kivo::VeskHandleGeometry
