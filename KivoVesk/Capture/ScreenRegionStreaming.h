#pragma once

#include "KivoVesk/Capture/DisplayCapture.h"
#include "KivoVesk/Capture/ScreenCaptureRegion.h"
#include "KivoVesk/Capture/ScreenCapturing.h"
#include "KivoVesk/Capture/ScreenRegionStream.h"

namespace kivo {

// A capturer that can also stream one region's frames, for scrolling capture.
// Callers holding a ScreenCapturing find out with dynamic_cast.
class ScreenRegionStreaming : public ScreenCapturing {
public:
    // Only display.id is used, to find the live display. Throws CaptureError
    // (permissionDenied, or noContent when that display has gone) or the capture
    // service's own error.
    virtual ScreenRegionStream regionStream(const DisplayCapture& display, const ScreenCaptureRegion& region) = 0;
};

}
