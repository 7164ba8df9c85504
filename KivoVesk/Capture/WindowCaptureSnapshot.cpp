/*
 * Turns a picked window id into an image by trying up to three sources in turn. Only the first
 * goes to the capturer; the other two read the stored previews, the stored window frames and the
 * display image passed in. The snapshot itself is not changed by a call.
 */
#include "KivoVesk/Capture/WindowCaptureSnapshot.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/ScreenCapturing.h"
#include "Platform/CancelledError.h"

#include <algorithm>
#include <cmath>

namespace kivo {

WindowCapture WindowCaptureSnapshot::resolve(std::uint32_t id, const DisplayCapture& display, ScreenCapturing& capturer,
    const CancellationToken& cancellation) const
{
    try {
        return capturer.captureWindow(id);
    } catch (const CaptureError& error) {
        if (error.kind() == CaptureError::Case::permissionDenied || error.kind() == CaptureError::Case::cancelled)
            throw;
        // Once the token is cancelled, even an ordinary failure leaves as a cancellation, so no
        // fallback is returned.
        if (cancellation.isCancelled())
            throw CancelledError();
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        if (cancellation.isCancelled())
            throw CancelledError();
    }

    if (auto preview = previews.find(id); preview != previews.end())
        return preview->second;

    auto window = std::find_if(windows.begin(), windows.end(), [id](const CapturableWindow& w) { return w.id == id; });
    if (window != windows.end() && !display.image.isNull()) {
        const double s = display.space.scale;
        const QRectF c = display.space.cgFrame.normalized();
        const QRectF f = window->frame.normalized();
        // Edges round outward to keep partly covered pixels: at scale 2 with the display's left at
        // 1440, a window from 1500.25 to 1600.25 spans pixels 120 to 321.
        const double left = std::floor((f.left() - c.left()) * s);
        const double top = std::floor((f.top() - c.top()) * s);
        const double right = std::ceil((f.right() - c.left()) * s);
        const double bottom = std::ceil((f.bottom() - c.top()) * s);
        const double x0 = std::max(left, 0.0);
        const double y0 = std::max(top, 0.0);
        const double x1 = std::min(right, static_cast<double>(display.image.width()));
        const double y1 = std::min(bottom, static_cast<double>(display.image.height()));
        // Fails when the window lies wholly off this display, since clamping then leaves no width
        // or height.
        if (x1 > x0 && y1 > y0) {
            QImage crop = display.image.copy(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                static_cast<int>(y1 - y0));
            if (!crop.isNull())
                return WindowCapture { std::move(crop), s };
        }
    }
    throw CaptureError::noContent();
}

}
