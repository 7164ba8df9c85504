/*
 * Tests displays in order and makes the matching window rectangle display-local.
 */
#include "KivoVesk/Capture/WindowCaptureFraming.h"

namespace kivo::WindowCaptureFraming {

std::optional<Framed> frame(const QRectF& windowFrame, const std::vector<Display>& displays)
{
    // A negative width would swap the edges compared below.
    const QRectF f = windowFrame.normalized();
    for (const Display& display : displays) {
        // With d.left() at 1920, a window at x 2000 yields 80.
        const QRectF d = display.frame.normalized();
        // Edges on the display's edges count as inside.
        if (f.left() >= d.left() && f.top() >= d.top() && f.right() <= d.right() && f.bottom() <= d.bottom())
            return Framed { display.id, QRectF(f.left() - d.left(), f.top() - d.top(), f.width(), f.height()) };
    }
    return std::nullopt;
}

}
