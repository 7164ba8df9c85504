/*
 * Computes where the shown document lies in the widget and converts coordinates both ways. make()
 * gathers the visible rectangle, padding, zoom and offsets, and the other methods only read them.
 */
#include "KivoVeskApp/Canvas/VeskCanvasPlacement.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// Half the room left around the scaled output; never negative, never NaN.
double centringOffset(double frameLength, double outputLength, double zoom)
{
    // A frame of 500 with an output of 200 at zoom 2 leaves 100, so the offset is 50. An output of
    // 300 gives -50, which becomes 0, as does NaN because it fails the comparison.
    const double offset = (frameLength - outputLength * zoom) * 0.5;
    return offset > 0 ? offset : 0;
}

}

VeskCanvasPlacement VeskCanvasPlacement::make(const VeskDocument& document, bool cropSessionOpen, double zoom,
    const QSizeF& frame)
{
    VeskCanvasPlacement placement;
    if (cropSessionOpen) {
        placement.visible = document.canvasBounds.standardized();
        placement.output = { placement.visible.width(), placement.visible.height() };
        placement.padding = 0;
    } else {
        placement.visible = document.visibleRect();
        placement.output = document.outputSize();
        // A NaN padding fails the comparison and counts as no padding.
        placement.padding = document.frame && document.frame->padding >= 0 ? document.frame->padding : 0;
    }
    placement.zoom = zoom;
    placement.offsetX = centringOffset(frame.width(), placement.output.width, zoom);
    placement.offsetY = centringOffset(frame.height(), placement.output.height, zoom);
    return placement;
}

VeskPoint VeskCanvasPlacement::documentPoint(const QPointF& viewPoint) const
{
    // The inverse of viewRect, so zoom must not be zero. With offset 50, zoom 2, padding 10 and
    // visible.minX() 20, view x 90 gives 40 / 2 + 10 = 30, and viewRect maps 30 back to 90.
    return {
        (viewPoint.x() - offsetX) / zoom - (padding - visible.minX()),
        (viewPoint.y() - offsetY) / zoom - (padding - visible.minY()),
    };
}

QRectF VeskCanvasPlacement::viewRect(const VeskRect& documentRect) const
{
    return {
        offsetX + (documentRect.minX() + padding - visible.minX()) * zoom,
        offsetY + (documentRect.minY() + padding - visible.minY()) * zoom,
        documentRect.width() * zoom,
        documentRect.height() * zoom,
    };
}

QRectF VeskCanvasPlacement::outputRect() const
{
    return { offsetX, offsetY, output.width * zoom, output.height * zoom };
}

}
