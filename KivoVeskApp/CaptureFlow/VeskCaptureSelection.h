#pragma once

#include "KivoVesk/Capture/DisplayCapture.h"

#include <QtCore/QRectF>

#include <cstdint>

namespace kivo {

// What the user picked in the selection overlay: an area of one display (AppKit
// global points, at least 4 x 4, inside the display) or a window, with the
// display whose overlay it was picked on.
struct VeskCaptureSelection {
    enum class Kind { area, window };
    Kind kind = Kind::area;
    DisplayCapture display;
    QRectF rect; // area only
    std::uint32_t windowID = 0; // window only

    static VeskCaptureSelection area(DisplayCapture display, QRectF rect)
    {
        return { Kind::area, std::move(display), rect, 0 };
    }
    static VeskCaptureSelection window(std::uint32_t id, DisplayCapture display)
    {
        return { Kind::window, std::move(display), {}, id };
    }
};

}
