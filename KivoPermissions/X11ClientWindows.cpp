/*
 * Reads the window manager's client windows from the X server, front to back, with their class,
 * visibility and framed rectangle. The stacking list on the root window gives the order, and each
 * window is then queried on its own, so a window can vanish between the two steps.
 */
#include "KivoPermissions/SettingsWindowGeometry.h"

#include "Platform/X11Display.h"

#include <xcb/xcb.h>

#include <algorithm>

namespace kivo {

std::optional<std::vector<DesktopClientWindow>> SettingsWindowGeometry::x11ClientWindows()
{
    const auto display = X11Display::open();
    if (!display)
        return std::nullopt;
    xcb_connection_t* connection = display->connection();
    const xcb_window_t root = display->root();
    const xcb_atom_t stacking = display->atom("_NET_CLIENT_LIST_STACKING", false);
    const xcb_atom_t extentsAtom = display->atom("_NET_FRAME_EXTENTS", false);
    const xcb_atom_t stateAtom = display->atom("_NET_WM_STATE", false);
    const xcb_atom_t hiddenAtom = display->atom("_NET_WM_STATE_HIDDEN", false);
    const auto clients = display->cardinals(root, stacking, XCB_ATOM_WINDOW, 4096);

    std::vector<DesktopClientWindow> windows;
    // The stacking list runs bottom to top; callers want the front first.
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
        const xcb_window_t window = *it;
        DesktopClientWindow client;
        if (const auto names = display->windowClass(window)) {
            client.instanceName = names->instance;
            client.className = names->className;
        }
        // With a null error pointer a failed request shows only as a null reply, which is checked
        // below for all three at once.
        X11Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
        X11Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
        // The geometry reply's position is relative to the parent, which may be the window
        // manager's frame. Translating the window's own corner gives root coordinates.
        X11Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr));
        // A window closed since the list was read is left out; the others are still reported.
        if (!attributes || !geometry || !origin)
            continue;
        const auto states = display->cardinals(window, stateAtom, XCB_ATOM_ATOM, 32);
        const bool hidden = std::find(states.begin(), states.end(), hiddenAtom) != states.end();
        client.onScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE && !hidden;
        auto extents = display->cardinals(window, extentsAtom, XCB_ATOM_CARDINAL, 4);
        // A window without the property gets zero borders. With the origin at 110, 62, a size of
        // 780 x 553 and extents 10, 10, 37, 10, the frame is 800 x 600 at 100, 25.
        extents.resize(4, 0); // left, right, top, bottom
        client.frame = QRectF(double(origin->dst_x) - extents[0], double(origin->dst_y) - extents[2],
            double(geometry->width) + extents[0] + extents[1], double(geometry->height) + extents[2] + extents[3]);
        windows.push_back(std::move(client));
    }
    return windows;
}

}
