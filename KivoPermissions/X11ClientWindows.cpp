#include "KivoPermissions/SettingsWindowGeometry.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kivo {

namespace {

struct ClientWindowsFree {
    void operator()(void* reply) const { std::free(reply); }
};
template<class T>
using ClientWindowsReply = std::unique_ptr<T, ClientWindowsFree>;

xcb_atom_t clientWindowsAtom(xcb_connection_t* connection, const char* name)
{
    ClientWindowsReply<xcb_intern_atom_reply_t> answer(xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return answer ? answer->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A property of 32-bit items, at most `limit` of them.
std::vector<std::uint32_t> clientWindowsCardinals(
    xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint32_t limit)
{
    ClientWindowsReply<xcb_get_property_reply_t> answer(xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, window, property, type, 0, limit), nullptr));
    if (!answer || answer->format != 32 || answer->type != type)
        return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(answer.get()));
    return { values, values + xcb_get_property_value_length(answer.get()) / 4 };
}

std::pair<std::string, std::string> clientWindowsClass(xcb_connection_t* connection, xcb_window_t window)
{
    ClientWindowsReply<xcb_get_property_reply_t> answer(xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr));
    if (!answer || answer->format != 8)
        return {};
    const std::string value(static_cast<const char*>(xcb_get_property_value(answer.get())),
        std::size_t(xcb_get_property_value_length(answer.get())));
    const std::size_t split = value.find('\0');
    std::string instance = value.substr(0, split);
    std::string className;
    if (split != std::string::npos)
        className = value.substr(split + 1, value.find('\0', split + 1) - split - 1);
    return { instance, className };
}

}

std::optional<std::vector<DesktopClientWindow>> SettingsWindowGeometry::x11ClientWindows()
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
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t stacking = clientWindowsAtom(connection, "_NET_CLIENT_LIST_STACKING");
    const xcb_atom_t extentsAtom = clientWindowsAtom(connection, "_NET_FRAME_EXTENTS");
    const xcb_atom_t stateAtom = clientWindowsAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t hiddenAtom = clientWindowsAtom(connection, "_NET_WM_STATE_HIDDEN");
    const auto clients = clientWindowsCardinals(connection, root, stacking, XCB_ATOM_WINDOW, 4096);

    std::vector<DesktopClientWindow> windows;
    // The stacking list runs bottom to top; callers want the front first.
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
        const xcb_window_t window = *it;
        DesktopClientWindow client;
        std::tie(client.instanceName, client.className) = clientWindowsClass(connection, window);
        ClientWindowsReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
        ClientWindowsReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
        ClientWindowsReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr));
        if (!attributes || !geometry || !origin)
            continue;
        const auto states = clientWindowsCardinals(connection, window, stateAtom, XCB_ATOM_ATOM, 32);
        const bool hidden = std::find(states.begin(), states.end(), hiddenAtom) != states.end();
        client.onScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE && !hidden;
        auto extents = clientWindowsCardinals(connection, window, extentsAtom, XCB_ATOM_CARDINAL, 4);
        extents.resize(4, 0); // left, right, top, bottom
        client.frame = QRectF(double(origin->dst_x) - extents[0], double(origin->dst_y) - extents[2],
            double(geometry->width) + extents[0] + extents[1], double(geometry->height) + extents[2] + extents[3]);
        windows.push_back(std::move(client));
    }
    return windows;
}

}
