#pragma once

#include "KivoVesk/Capture/CapturableWindow.h"
#include "KivoVesk/Capture/DisplayCapture.h"
#include "KivoVesk/Capture/WindowCapture.h"
#include "KivoVesk/Capture/WindowCaptureSnapshot.h"

#include <cstdint>
#include <vector>

namespace kivo {

// What the rest of the program asks of the screen capture engine. Every call blocks
// until it has its answer, so callers run it on a SerialExecutor, never on the main
// thread. Calls keep no state between them and may run at the same time.
// Failures: CaptureError (permissionDenied, noContent) or the capture service's own error.
class ScreenCapturing {
public:
    virtual ~ScreenCapturing() = default;

    // Every display frozen in one call, before anything is shown over the screens.
    virtual std::vector<DisplayCapture> captureDisplays() = 0;
    // One window, live, by its number.
    virtual WindowCapture captureWindow(std::uint32_t windowID) = 0;
    // The windows window mode offers, front-most first.
    virtual std::vector<CapturableWindow> windows() = 0;
    // The offered windows with previews of some of them. The default lists the
    // windows and captures the previews one window at a time through captureWindow.
    virtual WindowCaptureSnapshot windowSnapshot();
};

}
