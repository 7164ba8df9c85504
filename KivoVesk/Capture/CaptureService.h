#pragma once

#include "Platform/Error.h"

#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtGui/QImage>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// The desktop's screen capture service as the capture engine sees it: what is on
// screen and one image per request. The engine's rules (permission checks, which
// displays and windows count, sizes, error mapping) live in ScreenCapturer; a
// service only answers. Two stand behind it: X11CaptureService and, for tests,
// MemoryCaptureService. Calls may come from several threads at once.

struct ShareableApplication {
    std::optional<std::int32_t> processID;
    std::string bundleID; // the desktop's application identifier (on X11 the WM_CLASS instance)
    std::string applicationName;
};

struct ShareableWindow {
    std::uint32_t id = 0;
    std::string title;
    std::optional<ShareableApplication> owner;
    QRectF frame; // points, global space with the origin at the top-left of the primary display
    int layer = 0;
    bool isOnScreen = true;
};

// The displays and on-screen windows (desktop elements left out) at one moment.
struct ShareableContent {
    std::vector<std::uint32_t> displays; // in the service's display order
    std::vector<ShareableWindow> windows;
    std::vector<ShareableApplication> applications;
};

// One screen of the application's screen list.
struct ScreenDescription {
    std::optional<std::uint32_t> displayID; // none: a screen the service cannot name
    QRectF appKitFrame; // points, origin at the bottom-left of the primary display, y up
    double scale = 1;
    double menuBarHeight = 0; // points of panel strip along the screen's top edge
};

// A display's frame in AppKit points from its frame in CG points (origin at
// the primary display's top-left, y down), given the primary display's height.
inline QRectF appKitFrameFromCG(const QRectF& cgFrame, double primaryHeight)
{
    return QRectF(cgFrame.x(), primaryHeight - (cgFrame.y() + cgFrame.height()), cgFrame.width(), cgFrame.height());
}

// The window server's own list, front-most first.
struct WindowServerEntry {
    std::optional<std::uint32_t> number;
    std::optional<double> alpha;
    std::optional<int> layer;
};

// One window to capture: alone (no display), or cut from a display at a rectangle
// in that display's points, over a transparent background.
struct WindowCaptureTarget {
    std::uint32_t windowID = 0;
    std::optional<std::uint32_t> displayID;
    std::optional<QRectF> sourceRect;
};

// The service's failure. userDeclined is the code of a capture the user refused.
class CaptureServiceError : public Error {
public:
    static constexpr int userDeclined = -3801;
    static constexpr int unavailable = -3800;
    static constexpr int failed = -3802;
    // The user ended a share that had been sending pictures (GNOME's
    // sharing indicator), as opposed to a stream that failed.
    static constexpr int shareEnded = -3803;

    CaptureServiceError(int code, const std::string& message, std::optional<int> underlyingCode = std::nullopt)
        : Error(message)
        , m_code(code)
        , m_underlyingCode(underlyingCode)
    {
    }
    int code() const { return m_code; }
    std::optional<int> underlyingCode() const { return m_underlyingCode; }
    bool declinedByUser() const { return m_code == userDeclined || m_underlyingCode == userDeclined; }

    // Whether an error is a service error that says the user refused the
    // capture (the desktop's own prompt), itself or through the error under it.
    static bool declinedByUser(const std::exception_ptr& error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const CaptureServiceError& serviceError) {
            return serviceError.declinedByUser();
        } catch (...) {
        }
        return false;
    }

    static bool endedByUser(const std::exception_ptr& error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const CaptureServiceError& serviceError) {
            return serviceError.code() == shareEnded;
        } catch (...) {
        }
        return false;
    }

private:
    int m_code;
    std::optional<int> m_underlyingCode;
};

// A prepared capture of one region, reused for every frame of a region stream.
class RegionImageSource {
public:
    virtual ~RegionImageSource() = default;
    virtual QImage captureFrame() = 0;
    // How many pixel buffers the source has made so far (its other frames reused
    // one); none when every frame is a fresh image.
    virtual std::optional<long> frameBuffersMade() const { return std::nullopt; }
    // Where the pictures take in the app's own windows (a screen the desktop
    // shares on Wayland, which leaves out no window), waits until the
    // desktop's pictures sent later than `moment` have settled, at most
    // `limit`, so that a frame taken then shows the screen without what the
    // app hid by that moment. Answers at once where the app's windows are
    // left out.
    virtual void awaitPictureAfter(std::chrono::steady_clock::time_point /*moment*/, std::chrono::milliseconds /*limit*/) { }
    // Whether the pictures take in the app's own windows, so that a frame
    // after the app hid one waits (awaitPictureAfter) before it is taken.
    virtual bool takesInOwnWindows() const { return false; }
};

// A window the desktop's own picker chose, streamed: its frames keep the size
// of the first one, which is the window's size in pixels then.
struct PickedWindowStream {
    std::unique_ptr<RegionImageSource> source;
    QSize pixelSize;
    double pointPixelScale = 1;
};

class CaptureService {
public:
    virtual ~CaptureService() = default;

    virtual ShareableContent shareableContent() = 0;
    virtual std::vector<ScreenDescription> screens() = 0;
    // A display's bounds in global points with the origin at the top-left of the primary display.
    virtual std::optional<QRectF> displayBounds(std::uint32_t displayID) = 0;
    // None when the window server gives no list.
    virtual std::optional<std::vector<WindowServerEntry>> windowServerList() = 0;

    // The whole display at the given pixel size, without the windows of the
    // excluded processes and without the pointer.
    virtual QImage captureDisplay(std::uint32_t displayID, QSize pixelSize,
        const std::vector<std::int32_t>& excludedProcesses) = 0;
    // A region of `pixels` may be opened soon for a recording (the user is
    // choosing it now): its frames' memory may be made ready ahead, off the
    // caller's thread, for the next openRegion of that size to take. Held
    // until then, or until forgetExpectedRegion or another size is expected.
    virtual void expectRegion(QSize pixels) { (void)pixels; }
    virtual void forgetExpectedRegion() { }
    virtual std::unique_ptr<RegionImageSource> openRegion(std::uint32_t displayID, const QRectF& sourceRect,
        QSize pixelSize, const std::vector<std::int32_t>& excludedProcesses) = 0;

    struct WindowFilter {
        double pointPixelScale = 1;
        QRectF contentRect; // points
    };
    virtual WindowFilter windowFilter(const WindowCaptureTarget& target) = 0;
    virtual QImage captureWindow(const WindowCaptureTarget& target, QSize pixelSize) = 0;

    // Where the desktop chooses windows itself (a Wayland session): asks the
    // user to pick one in the desktop's picker and streams it. Blocks until
    // the first frame came (a worker thread). Throws CaptureServiceError
    // (userDeclined when the user refused; unavailable where windows are
    // listed to the app instead).
    virtual PickedWindowStream openPickedWindow()
    {
        throw CaptureServiceError(CaptureServiceError::unavailable, "The desktop offers no window picker: its windows are listed.");
    }
};

}
