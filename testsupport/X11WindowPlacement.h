#pragma once

// Where the X server has a window, for tests that aim xdotool at it after
// moving it. A move of a mapped window goes through the window manager, and
// Qt takes the asked place at once: until the window manager has acted, a
// click aimed from Qt's positions lands where the window is not (and a
// configure notice from the window's map, still on its way, can set Qt back
// to the old place for a moment, where the server agrees with it).

#include "testsupport/EventLoopWait.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRect>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace kivo::test {

// The application's connection to the X server; none off X11.
inline xcb_connection_t* x11Connection()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The window's client area in root coordinates as the X server has it now;
// empty off X11.
inline QRect x11ServerGeometry(QWidget& window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return {};
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, id, screen->root, 0, 0), nullptr),
        &std::free);
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr), &std::free);
    if (!origin || !geometry)
        return {};
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

// Where the X server has its pointer, in root coordinates; none off X11.
inline std::optional<QPoint> x11PointerPosition()
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pointer(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screen->root), nullptr), &std::free);
    if (!pointer)
        return std::nullopt;
    return QPoint(pointer->root_x, pointer->root_y);
}

// Whether the X server has the framed window's client area where Qt has it
// (place and size).
inline bool x11ServerAgrees(QWidget& window)
{
    return window.windowHandle() && !window.windowHandle()->frameMargins().isNull()
        && x11ServerGeometry(window) == QRect(window.mapToGlobal(QPoint(0, 0)), window.size());
}

// After a resize of a mapped window: waits until the X server has it at the
// size and place Qt has, so that a click aimed from Qt's geometry lands on
// what Qt laid out there.
inline bool waitUntilTheServerAgrees(QWidget& window)
{
    return waitWithEvents([&] { return x11ServerAgrees(window); });
}

// Moves the window's frame to `frame` and waits until the X server has it
// there and Qt agrees: both at the asked place, not at the old one.
inline bool moveAndWaitUntilPlaced(QWidget& window, QPoint frame)
{
    window.move(frame);
    return waitWithEvents([&] { return window.pos() == frame && x11ServerAgrees(window); });
}

// Moves the X server's pointer (xdotool) onto the widget's centre and waits
// until Qt has the pointer over it, as a user sees the control under the
// pointer light up before pressing: on a busy machine a window can still be
// resized or laid out anew after it was placed, and a click aimed from the
// layout of a moment before lands beside the control. Aimed again until the
// pointer is over it. While a popup of another window holds the pointer,
// the widget hears of no pointer coming: then the aim waits only until the
// widget lies inside its window as the server has it.
inline bool aimPointerAt(QWidget& target, int timeoutMs = 15'000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QWidget* popup = QApplication::activePopupWidget();
        const bool hearsThePointer = !popup || popup == target.window();
        const QPoint global = target.mapToGlobal(target.rect().center());
        if (!hearsThePointer) {
            QWidget& window = *target.window();
            const QRect placed = x11ServerGeometry(window);
            if (!placed.isEmpty() && (!x11ServerAgrees(window) || !placed.contains(global))) {
                waitWithEvents([] { return false; }, 50);
                continue;
            }
        }
        // xdotool's --sync waits until the pointer has moved, and where it
        // is already nothing moves: it then waits out its 15 s (a second
        // click on the same control, or one on a control the pointer rests on).
        if (x11PointerPosition() != global
            && QProcess::execute(QStringLiteral("xdotool"),
                   { QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()), QString::number(global.y()) })
                != 0)
            return false;
        if (!hearsThePointer || waitWithEvents([&] { return target.underMouse(); }, 1000))
            return true;
    }
    return false;
}

}
