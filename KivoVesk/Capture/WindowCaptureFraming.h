#pragma once

#include <QtCore/QRectF>

#include <cstdint>
#include <optional>
#include <vector>

namespace kivo::WindowCaptureFraming {

// A display's bounds in global points (origin top-left of the primary display).
struct Display {
    std::uint32_t id = 0;
    QRectF frame;
};

struct Framed {
    std::uint32_t displayID = 0;
    QRectF rectOnDisplay; // points from the display's top-left corner
};

// The first display (in the given order) that holds the whole window frame, with the
// window's rectangle on it; none when the window straddles displays or reaches off-screen.
std::optional<Framed> frame(const QRectF& windowFrame, const std::vector<Display>& displays);

}
