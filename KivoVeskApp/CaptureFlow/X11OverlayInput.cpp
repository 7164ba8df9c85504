/*
 * Takes the keyboard and the pointer for one window as a pair, so the caller ends up with both or
 * neither. It keeps no state of its own: the X server holds the grabs until release() or the end
 * of the connection.
 */
#include "KivoVeskApp/CaptureFlow/X11OverlayInput.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

namespace kivo {

namespace {

xcb_connection_t* overlayConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}

bool X11OverlayInput::grab(QWidget* window)
{
    xcb_connection_t* connection = overlayConnection();
    // This test comes before the one for a null window, so off X11 even a null window gives true.
    if (!connection)
        return true;
    if (!window)
        return false;
    const auto id = static_cast<xcb_window_t>(window->winId());
    auto keyboardCookie = xcb_grab_keyboard(connection, 1, id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    const auto pointerEvents = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE
        | XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
    auto pointerCookie = xcb_grab_pointer(connection, 1, id, pointerEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
        XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    // Both requests went out before this first wait, so the pair costs about one round trip
    // instead of two.
    auto* keyboard = xcb_grab_keyboard_reply(connection, keyboardCookie, nullptr);
    auto* pointer = xcb_grab_pointer_reply(connection, pointerCookie, nullptr);
    const bool ok = keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS && pointer
        && pointer->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(keyboard);
    std::free(pointer);
    // If the keyboard was granted but the pointer was refused, this gives the keyboard back;
    // ungrabbing what is not held does nothing.
    if (!ok)
        release();
    return ok;
}

void X11OverlayInput::release()
{
    if (xcb_connection_t* connection = overlayConnection()) {
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
        // Without the flush the ungrabs could sit in the output buffer while input stays captured.
        xcb_flush(connection);
    }
}

}
