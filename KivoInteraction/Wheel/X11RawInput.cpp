/*
 * Checks that the server offers XInput 2.2 or later, then asks for the given raw events on the
 * root window.
 */
#include "KivoInteraction/Wheel/X11RawInput.h"

#include "Platform/X11Display.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace kivo {

std::optional<std::uint8_t> selectRootRawInput(xcb_connection_t* connection, std::uint32_t root, std::uint32_t eventMask)
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
    if (!extension || !extension->present)
        return std::nullopt;
    X11Reply<xcb_input_xi_query_version_reply_t> version(xcb_input_xi_query_version_reply(
        connection, xcb_input_xi_query_version(connection, 2, 2), nullptr));
    if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 2))
        return std::nullopt;
    // The request reads mask_len 32-bit words straight after the head, so the bits must stay
    // directly behind it. One word holds the whole event mask.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask {};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.bits = eventMask;
    xcb_input_xi_select_events(connection, root, 1, &mask.head);
    xcb_flush(connection);
    return extension->major_opcode;
}

}
