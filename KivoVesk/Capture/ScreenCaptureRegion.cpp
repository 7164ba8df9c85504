/*
 * Clips a selection in AppKit points to its display, widens it to whole pixels, clips it to the
 * image, and derives the point rectangles from those pixels so that all three forms cover the same
 * area.
 */
#include "KivoVesk/Capture/ScreenCaptureRegion.h"

#include "KivoVesk/Capture/CaptureError.h"

#include <algorithm>
#include <cmath>

namespace kivo {

ScreenCaptureRegion::ScreenCaptureRegion(const DisplayCapture& display, const QRectF& appKitSelection)
{
    const ScreenSpace& space = display.space;
    const double s = space.scale;
    const QRectF frame = space.appKitFrame.normalized();
    const QRectF selection = appKitSelection.normalized();

    const double left = std::max(selection.left(), frame.left());
    const double right = std::min(selection.right(), frame.right());
    const double bottom = std::max(selection.top(), frame.top()); // AppKit: y grows upwards
    const double top = std::min(selection.bottom(), frame.bottom());
    if (left > right || bottom > top)
        throw CaptureError::noContent();

    // Display pixels, origin at the display's top-left, then outward to whole pixels.
    double x0 = std::floor((left - frame.left()) * s);
    // The y axis turns over here. With the frame's upper edge at 1080, scale 1.5 and a selection
    // from 900 to 1000.3, the rows run from floor(119.55) = 119 to ceil(270) = 270.
    double y0 = std::floor((frame.bottom() - top) * s);
    double x1 = std::ceil((right - frame.left()) * s);
    double y1 = std::ceil((frame.bottom() - bottom) * s);

    x0 = std::max(x0, 0.0);
    y0 = std::max(y0, 0.0);
    x1 = std::min(x1, static_cast<double>(display.image.width()));
    y1 = std::min(y1, static_cast<double>(display.image.height()));
    // Written as negations so that NaN fails too; a scale of 0 also ends here, before the
    // divisions.
    if (!(x1 > x0) || !(y1 > y0))
        throw CaptureError::noContent();

    pixelRect = QRectF(x0, y0, x1 - x0, y1 - y0);
    sourceRect = QRectF(x0 / s, y0 / s, (x1 - x0) / s, (y1 - y0) / s);
    appKitRect = QRectF(frame.left() + x0 / s, frame.bottom() - (y0 + (y1 - y0)) / s, (x1 - x0) / s, (y1 - y0) / s);
}

}
