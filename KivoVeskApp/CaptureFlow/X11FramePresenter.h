#pragma once

#include <QtGui/QImage>
#include <QtGui/QRegion>

#include <cstddef>
#include <cstdint>

class QWidget;

namespace kivo {

// Draws a full-screen window's frames without a toolkit backing store: the
// frame is painted into an image of the presenter's own (anonymous memory on
// huge pages, a few page faults for a whole screen) and the painted region is
// sent to the window with plain PutImage requests in small bands. A backing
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

    // The image the next frame is painted into, at this size: kept while the
    // size stays, made afresh (its pixels undefined) when it changes.
    QImage& frame(const QSize& size);
    // Makes the frame's memory at this size now and touches it, so that the
    // first paint writes into pages that are there. Its bytes.
    std::size_t prepare(const QSize& size);
    // Gives the frame's memory back (a hidden window waiting for the next
    // presentation keeps none); the next frame makes it again.
    void release() { m_frame = QImage(); }
    bool holdsFrame() const { return !m_frame.isNull(); }

    // Sends the region of the frame (window coordinates) to the window; with
    // waitUntilDrawn, returns once the server has drawn it (a round trip).
    // False when nothing could be sent (no window, no frame, a depth the
    // frame's pixels do not fit).
    bool present(QWidget* window, const QRegion& region, bool waitUntilDrawn);

private:
    QImage m_frame;
    std::uint32_t m_gc = 0;
    std::uint32_t m_gcWindow = 0;
    std::uint8_t m_depth = 0;
};

}
