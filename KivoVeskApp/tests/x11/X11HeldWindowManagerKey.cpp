/*
 * Types one key while the X server serves this connection alone. The keysym is turned into a
 * keycode before the grab, to keep the grab short; then the focus is set, read back and the key
 * typed, all on Qt's own connection, so the server takes the requests in that order.
 */
#include "X11HeldWindowManagerKey.h"

#include "X11FocusTrail.h"

#include <QtGui/QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace kivo::test {

namespace {

xcb_keycode_t heldKeyCode(xcb_connection_t* connection, std::uint32_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // Both ends count: keycodes 8 to 255 make 248.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, std::uint8_t(count)), nullptr);
    xcb_keycode_t found = 0;
    if (reply) {
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
        // The symbols lie flat, one row per keycode: with 7 columns, index 210 is row 30, keycode
        // 38 when the lowest is 8.
        for (int code = 0; code < count && !found; ++code)
            for (int column = 0; column < reply->keysyms_per_keycode && !found; ++column)
                if (symbols[code * reply->keysyms_per_keycode + column] == keysym)
                    found = xcb_keycode_t(setup->min_keycode + code);
        std::free(reply);
    }
    return found;
}

}

WId typeWithTheWindowManagerHeld(WId keysTo, std::uint32_t keysym)
{
    xcb_connection_t* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_keycode_t code = heldKeyCode(connection, keysym);
    xcb_grab_server(connection);
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(keysTo), XCB_CURRENT_TIME);
    const WId focused = X11FocusTrail::focusedWindow();
    xcb_test_fake_input(connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // Answered once the server has taken the key, before it lets go.
    X11FocusTrail::focusedWindow();
    xcb_ungrab_server(connection);
    // The ungrab is only queued until this flush; other clients would stay blocked without it.
    xcb_flush(connection);
    return code ? focused : 0;
}

}
