#pragma once

#include "KivoVesk/Capture/DisplayCapture.h"

#include <QtCore/QRectF>

namespace kivo {

// One selection on one display, in the three forms that capture and the on-screen
// border need: whole pixels of the frozen image, display points for the capture
// source, and AppKit global points (the selection snapped to pixels and clipped).
struct ScreenCaptureRegion {
    QRectF pixelRect;
    QRectF sourceRect;
    QRectF appKitRect;

    ScreenCaptureRegion() = default;
    // Throws CaptureError::noContent when the selection misses the display or
    // nothing is left after snapping to whole pixels and clipping to the image.
    ScreenCaptureRegion(const DisplayCapture& display, const QRectF& appKitSelection);

    bool operator==(const ScreenCaptureRegion& other) const = default;
};

}
