#pragma once

#include <QtGui/QRegion>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class QPainter;
class QWidget;
struct xcb_connection_t;

namespace kivo {

// Draws a full-screen window's frames without a toolkit backing store and
// without a frame of the window's size: the damaged region is painted band by
// band (a few rows at a time, at most a request's worth) into one small buffer
// the process keeps, and each band goes to the window with a plain PutImage as
// soon as it is painted. A frame memory made afresh after a pause (a backing
// store's shared segment, or a screen-sized image of our own) faults in page
// by page, or one huge page at a time that the system must find first, on the
// way to the first frame: at 1080p that was most of a capture after a pause,
// and at 4K several times the whole goal. The band's pages are the same from
// one capture to the next. Small bands pass through the server's request
// buffer, which it keeps from one request to the next; on a large screen
// they are painted into memory shared with the server instead
// (keepSharedBands), so that no pixel goes through the socket.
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

    // Paints what present() needs into: one band of the region at a time,
    // the painter translated to window coordinates and clipped to the band.
    // It must paint every pixel of its clip (the band holds the previous
    // band's pixels).
    using Paint = std::function<void(QPainter&)>;

    // Makes the band memory now (once for the process), so that the first
    // frame paints into pages that are there. Its bytes.
    static std::size_t prepare();

    // With keep, has the bands painted into memory shared with the X server
    // from now on, where it offers that (X11SharedBands: two segments of 1
    // MB, kept until told otherwise); without, gives them back and sends
    // the pixels through the socket again. For a screen of Full HD or more,
    // where the frame's 8 to 33 MB through the socket cost it more than its
    // paint.
    static void keepSharedBands(bool keep);
    // Whether the bands go through shared memory now.
    static bool sharesBands();

    // Paints the region (window coordinates) with paint and sends it to the
    // window, band by band; with waitUntilDrawn, returns once the server has
    // drawn it (a round trip). False when nothing could be sent (no window, a
    // depth the pixels do not fit) or, waiting, when the server refused a
    // request: the window then shows nothing of this frame, and its owner
    // paints some other way.
    bool present(QWidget* window, const QRegion& region, bool waitUntilDrawn, const Paint& paint);

private:
    // Whether the window takes our pixels (a GC made for it on first use).
    bool takesWindow(xcb_connection_t* connection, std::uint32_t window);
    // One request for a painted band (its rows back to back from data); a
    // checked one is remembered until the frame is drawn.
    void putBand(xcb_connection_t* connection, std::uint32_t window, const QRect& band, const uchar* data, bool checked);

    std::vector<unsigned> m_checkedRequests;
    std::uint32_t m_gc = 0;
    std::uint32_t m_gcWindow = 0;
    std::uint8_t m_depth = 0;
};

}
