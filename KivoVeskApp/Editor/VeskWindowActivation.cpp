/*
 * Shows and raises a window, then on X11 also asks the window manager directly to activate it. The
 * request is a client message to the root window, stamped with the time of the last hot-key press.
 * Without an X11 connection, the atom or a screen, just Qt's own calls take effect.
 */
#include "KivoVeskApp/Editor/VeskWindowActivation.h"

#include "KivoInteraction/X11HotKeyGrabber.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace kivo::VeskWindowActivation {

namespace {

constexpr std::uint32_t sourceDirectUserAction = 2;

xcb_atom_t activationAtom(xcb_connection_t* connection)
{
    // sizeof counts the terminating zero, so the length sent is 19 - 1 = 18.
    static const char name[] = "_NET_ACTIVE_WINDOW";
    const auto cookie = xcb_intern_atom(connection, 0, sizeof(name) - 1, name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // The caller owns an xcb reply; free() accepts the null of a failed request.
    std::free(reply);
    return atom;
}

void askWindowManager(QWidget& window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t atom = activationAtom(connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (atom == XCB_ATOM_NONE || !screen)
        return;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof(event));
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window.winId());
    event.type = atom;
    event.data.data32[0] = sourceDirectUserAction;
    // 0 is XCB_CURRENT_TIME: no hot key was pressed in this run yet.
    event.data.data32[1] = X11HotKeyGrabber::lastPressTime();
    // The substructure masks on the root window deliver the message to the window manager.
    xcb_send_event(connection, 0, screen->root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

}

void present(QWidget& window)
{
    // Read before show() and activateWindow(), which can change the answer.
    const bool wasActive = window.isVisible() && window.isActiveWindow();
    window.show();
    window.raise();
    window.activateWindow();
    // Already ours: nothing to ask (the canvas asks on every press).
    if (!wasActive && window.isWindow())
        askWindowManager(window);
}

}
