/*
 * Keeps a private xcb connection subscribed to root window events and reports whether any have
 * arrived. The constructor stores the connection only once the subscription is confirmed; until
 * then each failure path closes it and leaves the null that makes every query answer true.
 */
#include "KivoVesk/Capture/X11StackChanges.h"

#include <cstdlib>

namespace kivo {

X11StackChanges::X11StackChanges(const std::string& displayName)
{
    int screenNumber = 0;
    xcb_connection_t* xcb = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    if (!xcb || xcb_connection_has_error(xcb)) {
        if (xcb)
            xcb_disconnect(xcb);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(xcb));
    // Screen 0 takes no step, screen 1 takes one; a number past the last screen ends with null
    // data, handled below.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.data) {
        xcb_disconnect(xcb);
        return;
    }
    const std::uint32_t mask[] = { XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE };
    // Checked: the changes count only from when the server listens for them.
    if (xcb_generic_error_t* error = xcb_request_check(xcb, xcb_change_window_attributes_checked(xcb, it.data->root, XCB_CW_EVENT_MASK, mask))) {
        std::free(error);
        xcb_disconnect(xcb);
        return;
    }
    m_xcb = xcb;
}

X11StackChanges::~X11StackChanges()
{
    if (m_xcb)
        xcb_disconnect(m_xcb);
}

bool X11StackChanges::changedSinceLastCall()
{
    bool changed = !m_asked;
    m_asked = true;
    if (!m_xcb || xcb_connection_has_error(m_xcb))
        return true;
    // Drains the whole queue, so a burst of events counts as one change.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_xcb)) {
        changed = true;
        std::free(event);
    }
    return changed;
}

}
