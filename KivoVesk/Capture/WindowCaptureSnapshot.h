#pragma once

#include "KivoVesk/Capture/CapturableWindow.h"
#include "KivoVesk/Capture/DisplayCapture.h"
#include "KivoVesk/Capture/WindowCapture.h"
#include "Platform/CancellationToken.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kivo {

class ScreenCapturing;

// The windows window mode offers, front to back, with previews taken when it opened.
// A value: later changes on screen do not alter it.
struct WindowCaptureSnapshot {
    std::vector<CapturableWindow> windows;
    std::map<std::uint32_t, WindowCapture> previews; // at most 12

    // A fresh capture of the picked window; when that fails for an ordinary reason,
    // its preview, else its crop from the frozen display image, else noContent.
    // Permission loss and cancellation are thrown, never covered by a stand-in.
    WindowCapture resolve(std::uint32_t id, const DisplayCapture& display, ScreenCapturing& capturer,
        const CancellationToken& cancellation = {}) const;
};

}
