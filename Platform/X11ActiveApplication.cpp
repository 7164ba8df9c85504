#include "Platform/X11ActiveApplication.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kivo {

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template<class T>
using ActiveWindowReply = std::unique_ptr<T, FreeReply>;

// WM_CLASS is two short strings; anything longer is not a class we would show.
constexpr std::uint32_t maximumClassLongs = 64;

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    ActiveWindowReply<xcb_intern_atom_reply_t> answer(xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return answer ? answer->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::optional<xcb_window_t> activeWindow(xcb_connection_t* connection, xcb_window_t root)
{
    const xcb_atom_t active = internAtom(connection, "_NET_ACTIVE_WINDOW");
    if (active == XCB_ATOM_NONE)
        return std::nullopt;
    ActiveWindowReply<xcb_get_property_reply_t> answer(xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, root, active, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!answer || answer->type != XCB_ATOM_WINDOW || answer->format != 32 || xcb_get_property_value_length(answer.get()) < 4)
        return std::nullopt;
    const xcb_window_t window = *static_cast<const xcb_window_t*>(xcb_get_property_value(answer.get()));
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;
    return window;
}

std::optional<std::string> classOf(xcb_connection_t* connection, xcb_window_t window)
{
    ActiveWindowReply<xcb_get_property_reply_t> answer(xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, maximumClassLongs), nullptr));
    if (!answer || answer->type != XCB_ATOM_STRING || answer->format != 8)
        return std::nullopt;
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(answer.get()));
    const std::string value(bytes, std::size_t(xcb_get_property_value_length(answer.get())));
    // "instance\0Class\0": the class names the application, the instance one run of it.
    const std::size_t split = value.find('\0');
    const std::string instance = value.substr(0, split);
    std::string className;
    if (split != std::string::npos) {
        className = value.substr(split + 1);
        className = className.substr(0, className.find('\0'));
    }
    if (!className.empty())
        return className;
    if (!instance.empty())
        return instance;
    return std::nullopt;
}

}

std::optional<std::string> x11ActiveApplicationName()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> owned(connection, xcb_disconnect);
    if (!connection || xcb_connection_has_error(connection))
        return std::nullopt;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return std::nullopt;
    const auto window = activeWindow(connection, screens.data->root);
    if (!window)
        return std::nullopt;
    return classOf(connection, *window);
}

}
