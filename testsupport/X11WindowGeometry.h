#pragma once

// Where the X server has a window, for tests and drivers that compare it with
// what Qt has: a move or a first map goes through the window manager, and Qt
// takes the asked place at once, before the server has the window there.

#include <QtCore/QRect>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

namespace kivo::test {

// The window's client area in root coordinates as the X server has it now;
// empty off X11.
inline QRect x11ServerGeometry(QWidget& window)
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    auto* origin
        = xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, id, screen->root, 0, 0), nullptr);
    auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    QRect rect;
    if (origin && geometry)
        rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    std::free(origin);
    std::free(geometry);
    return rect;
}

// The window's client area where Qt has it, in the same terms.
inline QRect qtGlobalGeometry(QWidget& window)
{
    return QRect(window.mapToGlobal(QPoint(0, 0)), window.size());
}

}
