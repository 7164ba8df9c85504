/*
 * Wraps an xcb connection so that it closes itself, and turns property replies into plain vectors
 * and strings. open() yields an object only for a working connection with a known root window;
 * atom(), cardinals() and windowClass() then send a request and block for its reply. Replies are
 * owned by X11Reply, and the values are copied out before the reply is freed.
 */
#include "Platform/X11Display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace kivo {

namespace {

// WM_CLASS is two short strings; anything longer is not a class we would show.
constexpr std::uint32_t maximumClassLongs = 64;

}

bool x11ServerHasExtension(xcb_connection_t* connection, xcb_extension_t& extension)
{
    // The answer belongs to xcb's cache for this connection, so it must not be wrapped in X11Reply
    // or freed.
    const xcb_query_extension_reply_t* answer = xcb_get_extension_data(connection, &extension);
    return answer && answer->present;
}

void X11ReplyFree::operator()(void* reply) const
{
    std::free(reply);
}

void X11Display::Disconnect::operator()(xcb_connection_t* connection) const
{
    xcb_disconnect(connection);
}

X11Display::X11Display(std::unique_ptr<xcb_connection_t, Disconnect> connection, std::uint32_t root)
    : m_connection(std::move(connection))
    , m_root(root)
{
}

std::optional<X11Display> X11Display::open()
{
    int screenNumber = 0;
    // xcb_connect answers with a connection in an error state rather than none: it is freed all the same.
    std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, &screenNumber));
    if (!connection || xcb_connection_has_error(connection.get()))
        return std::nullopt;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    // Stepping lowers rem: with two screens and number 1, one step leaves rem at 1 on the second
    // screen. A number past the end brings rem to 0, which is rejected before data is read.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return std::nullopt;
    const xcb_window_t root = screens.data->root;
    return X11Display(std::move(connection), root);
}

std::uint32_t X11Display::atom(const char* name, bool onlyIfExists) const
{
    xcb_connection_t* connection = m_connection.get();
    // With a null error argument xcb drops a failed request's error and returns no reply, which
    // becomes XCB_ATOM_NONE below.
    X11Reply<xcb_intern_atom_reply_t> answer(xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, onlyIfExists ? 1 : 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return answer ? answer->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<std::uint32_t> X11Display::cardinals(
    std::uint32_t window, std::uint32_t property, std::uint32_t type, std::uint32_t limit) const
{
    xcb_connection_t* connection = m_connection.get();
    X11Reply<xcb_get_property_reply_t> answer(xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, window, property, type, 0, limit), nullptr));
    // An absent property comes back with type none and format 0, so these checks cover it as well
    // as a wrong type.
    if (!answer || answer->format != 32 || answer->type != type)
        return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(answer.get()));
    // The length is in bytes: 8 bytes make two items.
    return { values, values + xcb_get_property_value_length(answer.get()) / 4 };
}

std::optional<X11Display::WindowClass> X11Display::windowClass(std::uint32_t window) const
{
    xcb_connection_t* connection = m_connection.get();
    // The limit counts 32-bit units, so 64 reads at most 256 bytes; a longer value arrives cut.
    X11Reply<xcb_get_property_reply_t> answer(xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, maximumClassLongs), nullptr));
    if (!answer || answer->type != XCB_ATOM_STRING || answer->format != 8)
        return std::nullopt;
    const std::string value(static_cast<const char*>(xcb_get_property_value(answer.get())),
        std::size_t(xcb_get_property_value_length(answer.get())));
    // "gimp\0Gimp\0" splits at 4 into "gimp" and "Gimp\0", whose trailing NUL is cut below.
    // Without a NUL the whole value is the instance and the class stays empty.
    const std::size_t split = value.find('\0');
    WindowClass names;
    names.instance = value.substr(0, split);
    if (split != std::string::npos) {
        names.className = value.substr(split + 1);
        names.className = names.className.substr(0, names.className.find('\0'));
    }
    return names;
}

}
