/*
 * Answers pointer, monitor and window queries over one XCB connection opened in the constructor.
 * Each query takes m_mutex, which also guards the cached cursor image, and waits for the server's
 * replies. Without a usable connection m_connection stays null and every query returns nothing;
 * the extension flags choose between richer and plainer answers.
 */
#include "KivoVesk/Recording/X11PointerSource.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>

namespace kivo {

namespace {

// XCB replies are allocated with malloc and owned by the caller, so this frees them on every path.
// A failed request gives a null reply, which callers test.
template<class Reply>
std::unique_ptr<Reply, decltype(&std::free)> pointerReply(Reply* reply)
{
    return { reply, &std::free };
}

}

struct X11PointerSource::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = 0;
    bool xfixes = false;
    bool randr = false;

    ~Connection()
    {
        if (xcb)
            xcb_disconnect(xcb);
    }
};

X11PointerSource::X11PointerSource(const std::string& displayName)
{
    auto c = std::make_unique<Connection>();
    // XCB returns a connection object even on failure, and it still has to be disconnected; the
    // early return leaves that to the destructor of Connection.
    c->xcb = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    if (xcb_connection_has_error(c->xcb))
        return;
    c->root = xcb_setup_roots_iterator(xcb_get_setup(c->xcb)).data->root;
    // XFixes expects a client to announce its version before other requests, so this is more than
    // a check.
    if (auto version = pointerReply(xcb_xfixes_query_version_reply(c->xcb, xcb_xfixes_query_version(c->xcb, 4, 0), nullptr)))
        c->xfixes = version->major_version >= 1;
    // The monitor list used by displayPixels() came with RandR 1.5.
    if (auto version = pointerReply(xcb_randr_query_version_reply(c->xcb, xcb_randr_query_version(c->xcb, 1, 5), nullptr)))
        c->randr = version->major_version > 1 || version->minor_version >= 5;
    m_connection = std::move(c);
}

X11PointerSource::~X11PointerSource() = default;

std::optional<PointerSnapshot> X11PointerSource::snapshot()
{
    std::lock_guard lock(m_mutex);
    if (!m_connection)
        return std::nullopt;
    xcb_connection_t* xcb = m_connection->xcb;
    // Sent before the pointer query is awaited, so both requests share one round trip. Its reply
    // is collected before the early return below.
    auto imageCookie = m_connection->xfixes ? xcb_xfixes_get_cursor_image(xcb) : xcb_xfixes_get_cursor_image_cookie_t {};
    auto pointer = pointerReply(xcb_query_pointer_reply(xcb, xcb_query_pointer(xcb, m_connection->root), nullptr));
    auto image = m_connection->xfixes ? pointerReply(xcb_xfixes_get_cursor_image_reply(xcb, imageCookie, nullptr))
                                      : pointerReply<xcb_xfixes_get_cursor_image_reply_t>(nullptr);
    if (!pointer || !pointer->same_screen)
        return std::nullopt;
    PointerSnapshot result;
    result.position = QPoint(pointer->root_x, pointer->root_y);
    // Buttons 1 to 3 count; wheel steps, reported as buttons 4 and 5, do not.
    result.buttonDown = (pointer->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3)) != 0;
    if (image && image->width > 0 && image->height > 0) {
        // Position, hotspot and shape then come from the same reply and fit together; the
        // QueryPointer position serves when there is no image.
        result.position = QPoint(image->x, image->y);
        result.hotspot = QPoint(image->xhot, image->yhot);
        result.serial = image->cursor_serial;
        // The image only travels again when the pointer's shape changed.
        if (m_cachedImage.isNull() || m_cachedSerial != image->cursor_serial) {
            // The null test in the condition above covers the first call, when a serial of 0 would
            // match the initial value. XFixes delivers premultiplied ARGB, hence this format.
            QImage pixels(image->width, image->height, QImage::Format_ARGB32_Premultiplied);
            const std::uint32_t* source = xcb_xfixes_get_cursor_image_cursor_image(image.get());
            for (int y = 0; y < image->height; ++y)
                std::memcpy(pixels.scanLine(y), source + static_cast<std::size_t>(y) * image->width, static_cast<std::size_t>(image->width) * 4);
            m_cachedImage = pixels;
            m_cachedSerial = image->cursor_serial;
        }
        result.image = m_cachedImage;
    }
    return result;
}

std::optional<QRect> X11PointerSource::displayPixels(std::uint32_t displayID)
{
    std::lock_guard lock(m_mutex);
    if (!m_connection)
        return std::nullopt;
    xcb_connection_t* xcb = m_connection->xcb;
    // Without monitor data the whole screen is the answer, whatever the ID.
    if (!m_connection->randr) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data;
        return QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    }
    auto monitors = pointerReply(xcb_randr_get_monitors_reply(xcb, xcb_randr_get_monitors(xcb, m_connection->root, 1), nullptr));
    if (!monitors)
        return std::nullopt;
    // A monitor's name is an X atom, and displayID is compared with that number.
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem; xcb_randr_monitor_info_next(&it))
        if (it.data->name == displayID)
            return QRect(it.data->x, it.data->y, it.data->width, it.data->height);
    // A screen without monitors is one display, as the capture service counts it.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data;
    if (xcb_randr_get_monitors_monitors_length(monitors.get()) == 0 && displayID == 1)
        return QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    return std::nullopt;
}

std::optional<QRect> X11PointerSource::windowPixels(std::uint32_t windowID)
{
    std::lock_guard lock(m_mutex);
    if (!m_connection)
        return std::nullopt;
    xcb_connection_t* xcb = m_connection->xcb;
    // Up to the child of the root that holds the window: its frame, when a window manager framed it.
    xcb_window_t window = windowID;
    // Each step is a round trip, and the limit bounds the climb. A missing parent means the window
    // is itself a root.
    for (int depth = 0; depth < 64; ++depth) {
        auto tree = pointerReply(xcb_query_tree_reply(xcb, xcb_query_tree(xcb, window), nullptr));
        if (!tree)
            return std::nullopt;
        if (tree->parent == m_connection->root || tree->parent == XCB_WINDOW_NONE)
            break;
        window = tree->parent;
    }
    auto geometry = pointerReply(xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, window), nullptr));
    auto origin = pointerReply(
        xcb_translate_coordinates_reply(xcb, xcb_translate_coordinates(xcb, window, m_connection->root, 0, 0), nullptr));
    if (!geometry || !origin)
        return std::nullopt;
    // The translated origin lies inside the border, and the geometry excludes it. With a border of
    // 2, an origin of (102, 52) and a size of 800 x 600, the result is (100, 50) and 804 x 604.
    const int border = geometry->border_width;
    return QRect(origin->dst_x - border, origin->dst_y - border, geometry->width + 2 * border, geometry->height + 2 * border);
}

}
