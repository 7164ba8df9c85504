#pragma once

#include "KivoVesk/Capture/CapturableWindow.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kivo {

// What the window list knows about one window when it decides whether to offer it.
struct WindowCaptureDescriptor {
    CapturableWindow window;
    std::optional<std::int32_t> processID; // absent without an owning application
    std::optional<std::string> bundleID; // absent without an owning application
    bool isOnScreen = true;
    double alpha = 1.0; // 1.0 when the window server gives no opacity
    std::optional<int> cgLayer; // the window server's own layer, when it lists one
};

// One screen as the window list sees it: bounds in global points and its menu-bar strip.
struct WindowCaptureDisplay {
    QRectF frame;
    double menuBarHeight = 0;
};

}
