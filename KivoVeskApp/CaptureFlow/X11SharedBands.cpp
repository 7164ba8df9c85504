/*
 * Lends out two shared-memory segments in turn and has the X server draw from the one just
 * painted. The caller paints into what next() returns, then calls put(), which sends the draw
 * request followed by a small round trip. When next() comes back to that segment, it waits for the
 * round trip's answer before giving the memory out again. put() draws from whichever segment
 * next() chose last, so the two calls go in pairs.
 */
#include "KivoVeskApp/CaptureFlow/X11SharedBands.h"

#include "KivoVesk/Capture/X11SharedMemory.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/shm.h>

#include <cstdlib>

namespace kivo {

std::unique_ptr<X11SharedBands> X11SharedBands::make(xcb_connection_t* connection)
{
    if (!X11SharedMemory::available(connection))
        return nullptr;
    // A failure on the second segment drops the object here, and the destructor releases the
    // first; members still zero or null are skipped there.
    std::unique_ptr<X11SharedBands> bands(new X11SharedBands(connection));
    for (Segment& segment : bands->m_segments)
        if (!bands->attach(segment))
            return nullptr;
    return bands;
}

X11SharedBands::X11SharedBands(xcb_connection_t* connection)
    : m_connection(connection)
{
}

X11SharedBands::~X11SharedBands()
{
    for (Segment& segment : m_segments) {
        // Without this, xcb would keep the unread reply for as long as the connection lives.
        if (segment.answerAwaited)
            xcb_discard_reply(m_connection, *segment.answerAwaited);
        // Checked, so that the server has let go when we detach: the system
        // then frees the segment at once.
        if (segment.server)
            std::free(xcb_request_check(m_connection, xcb_shm_detach_checked(m_connection, segment.server)));
        if (segment.data)
            shmdt(segment.data);
    }
}

bool X11SharedBands::attach(Segment& segment)
{
    const std::optional<X11SharedMemory::Segment> made = X11SharedMemory::makeTouched(m_connection, segmentBytes);
    if (!made)
        return false;
    segment.data = made->data;
    segment.server = made->server;
    return true;
}

std::uint8_t* X11SharedBands::next()
{
    // m_current starts at 0, so the first call gives segment 1, then 0, then 1 again.
    m_current = (m_current + 1) % m_segments.size();
    Segment& segment = m_segments[m_current];
    if (segment.answerAwaited) {
        // Blocks until the server answers. It handles a connection's requests in order, so the
        // answer means the draw request before it is done.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus_cookie_t { *segment.answerAwaited }, nullptr));
        segment.answerAwaited.reset();
    }
    return segment.data;
}

unsigned X11SharedBands::put(std::uint32_t drawable, std::uint32_t gc, std::uint8_t depth, const QRect& band, bool checked)
{
    // The band has to fit segmentBytes: at four bytes a pixel, 1 MiB holds 68 full rows of 3840
    // pixels.
    Segment& segment = m_segments[m_current];
    const auto width = static_cast<std::uint16_t>(band.width());
    const auto height = static_cast<std::uint16_t>(band.height());
    const auto left = static_cast<std::int16_t>(band.left());
    const auto top = static_cast<std::int16_t>(band.top());
    // With the checked form the caller can ask for an error by the returned number; otherwise an
    // error arrives among the events.
    const auto put = checked ? xcb_shm_put_image_checked : xcb_shm_put_image;
    const unsigned sequence = put(m_connection, drawable, gc, width, height, 0, 0, width, height, left, top, depth,
        XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment.server, 0).sequence;
    segment.answerAwaited = xcb_get_input_focus(m_connection).sequence;
    // The server draws this band while the next one is painted.
    xcb_flush(m_connection);
    return sequence;
}

}
