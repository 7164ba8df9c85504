#pragma once

#include <QtGui/QImage>
#include <QtGui/QRegion>

#include <cstddef>
#include <cstdint>
#include <vector>

class QWidget;
struct xcb_connection_t;

namespace kivo {

// Draws a full-screen window's frames without a toolkit backing store: the
// frame is painted into an image of the presenter's own (anonymous memory on
// huge pages, a few page faults for a whole screen) and the painted region is
// sent to the window with plain PutImage requests in small bands (a
// rectangle narrower than the frame is copied into a band of its own first,
// so that a tall narrow damage is a few requests, not one per row). A backing
// store made afresh (after the overlay's windows were given back at idle) is
// a screen-sized shared segment whose every page then faults in on both sides,
// the X server's included, on the way to the first frame: at 1080p that was
// most of a capture after a pause. Small bands pass through the server's
// request buffer, which it keeps from one request to the next.
//
// X11 only (a window with a native xcb id); elsewhere isAvailable() is false
// and the window paints through its backing store as usual.
class X11FramePresenter {
public:
    // The most a band request carries.
    static constexpr std::size_t bandBytes = 256 * 1024;

    X11FramePresenter();
    ~X11FramePresenter();
    X11FramePresenter(const X11FramePresenter&) = delete;
    X11FramePresenter& operator=(const X11FramePresenter&) = delete;

    // True on an X11 display with a 24- or 32-bit screen in 32-bit pixels.
    static bool isAvailable();
    // Returns once the X server has handled every request the application
    // sent so far (a round trip); at once elsewhere.
    static void waitForServer();

    // The image the next frame is painted into, at this size: kept while the
    // size stays, made afresh (its pixels undefined) when it changes.
    QImage& frame(const QSize& size);
    // Makes the frame's memory at this size now and touches it, so that the
    // first paint writes into pages that are there. Its bytes.
    std::size_t prepare(const QSize& size);
    // Gives the frame's memory back (a hidden window waiting for the next
    // presentation keeps none); the next frame makes it again.
    void release()
    {
        m_frame = QImage();
        m_band = {};
    }
    bool holdsFrame() const { return !m_frame.isNull(); }

    // Sends the region of the frame (window coordinates) to the window; with
    // waitUntilDrawn, returns once the server has drawn it (a round trip).
    // False when nothing could be sent (no window, no frame, a depth the
    // frame's pixels do not fit) or, waiting, when the server refused a
    // request: the window then shows nothing of this frame, and its owner
    // paints some other way.
    bool present(QWidget* window, const QRegion& region, bool waitUntilDrawn);

private:
    // One request for a band of rows of the frame; a checked one is
    // remembered until the frame is drawn.
    void putBand(xcb_connection_t* connection, std::uint32_t window, const QRect& band, bool checked);

    QImage m_frame;
    // Rows of a narrow rectangle, back to back, on their way to the server.
    std::vector<uchar> m_band;
    std::vector<unsigned> m_checkedRequests;
    std::uint32_t m_gc = 0;
    std::uint32_t m_gcWindow = 0;
    std::uint8_t m_depth = 0;
};

}
