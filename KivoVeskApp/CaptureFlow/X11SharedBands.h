#pragma once

#include <QtCore/QRect>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

struct xcb_connection_t;

namespace kivo {

// Two shared-memory segments (MIT-SHM) the overlay's bands are painted into
// and drawn from by the X server, taking turns: no pixels go through the
// socket, which for a 4K frame is 33 MB written by us and read again by the
// server. Made once, every page touched as they are made, and kept: a
// segment made afresh at a press faults in page by page on both sides, which
// cost more than the socket it spares. A segment is painted again only once
// the server has answered a request sent after its last band, so it never
// draws pixels of the next band.
class X11SharedBands {
public:
    static constexpr std::size_t segmentBytes = std::size_t(1) << 20;

    // None when the server shares no memory with us (no MIT-SHM, or reached
    // other than through a local socket) or refused the segments.
    static std::unique_ptr<X11SharedBands> make(xcb_connection_t* connection);
    ~X11SharedBands();
    X11SharedBands(const X11SharedBands&) = delete;
    X11SharedBands& operator=(const X11SharedBands&) = delete;

    // The memory the next band is painted into, once the server is done
    // with what was last sent from it.
    std::uint8_t* next();
    // Has the server draw the band's rows (back to back in the memory next()
    // gave last) into the drawable. The request's number.
    unsigned put(std::uint32_t drawable, std::uint32_t gc, std::uint8_t depth, const QRect& band, bool checked);

private:
    struct Segment {
        std::uint8_t* data = nullptr;
        std::uint32_t server = 0;
        std::optional<unsigned> answerAwaited; // a round trip sent after its last band
    };
    explicit X11SharedBands(xcb_connection_t* connection);
    bool attach(Segment& segment);

    xcb_connection_t* m_connection;
    std::array<Segment, 2> m_segments {};
    std::size_t m_current = 0;
};

}
