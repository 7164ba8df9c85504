#pragma once

#include "KivoVesk/ResizeHandle.h"
#include "KivoVesk/VeskGeometryTypes.h"

#include <optional>
#include <vector>

namespace kivo {

// One handle of a selection box and where it is drawn and grabbed.
struct VeskHandleEntry {
    ResizeHandle handle;
    VeskPoint point;
    bool operator==(const VeskHandleEntry&) const = default;
};

// The handles of boxes on the canvas and the one rectangle geometry that every
// handle drag shares. Pure arithmetic in document coordinates.
namespace VeskHandleGeometry {

    // The handle list of a box: the four corners (topLeft, topRight, bottomRight,
    // bottomLeft), then for a text its right and left sides, otherwise with
    // includeEdges the four edges (top, right, bottom, left) when the box is at
    // least 32 view points each way at this zoom.
    std::vector<VeskHandleEntry> handles(const VeskRect& rect, double zoom, bool includeEdges, bool isText);

    // The entry nearest the point among those whose square of half side `reach`
    // (edges included) holds it; the earlier entry wins a tie.
    std::optional<ResizeHandle> nearestHandle(
        const std::vector<VeskHandleEntry>& handles, VeskPoint point, double reach);

    // The rectangle after dragging `handle` of `rect` to `point`: the opposite side
    // (or, fromCenter, the centre) stays, a dragged dimension is at least 1, and an
    // aspect (width over height) makes the smaller side grow to the ratio. Dragging
    // past the anchor turns the rectangle over.
    VeskRect resizedRect(
        ResizeHandle handle, std::optional<double> aspect, bool fromCenter, const VeskRect& rect, VeskPoint point);

    bool isLeft(ResizeHandle handle);
    bool isRight(ResizeHandle handle);
    bool isTop(ResizeHandle handle);
    bool isBottom(ResizeHandle handle);
    // The corner or edge across the box: topLeft and bottomRight, top and bottom...
    ResizeHandle opposite(ResizeHandle handle);

} // namespace VeskHandleGeometry

} // namespace kivo
