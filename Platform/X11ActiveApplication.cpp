/*
 * Reads a display name for the focused window over one connection, giving up at the first step
 * that yields nothing.
 */
#include "Platform/X11ActiveApplication.h"

#include "Platform/X11Display.h"

#include <xcb/xcb.h>

namespace kivo {

std::optional<std::string> x11ActiveApplicationName()
{
    const auto display = X11Display::open();
    if (!display)
        return std::nullopt;
    const xcb_atom_t active = display->atom("_NET_ACTIVE_WINDOW", true);
    if (active == XCB_ATOM_NONE)
        return std::nullopt;
    const auto windows = display->cardinals(display->root(), active, XCB_ATOM_WINDOW, 1);
    // The property can exist and still hold window 0 when nothing is active, so both cases end
    // here before a class is asked for.
    if (windows.empty() || windows.front() == XCB_WINDOW_NONE)
        return std::nullopt;
    // The class names the application, the instance one run of it.
    const auto names = display->windowClass(windows.front());
    if (!names)
        return std::nullopt;
    if (!names->className.empty())
        return names->className;
    if (!names->instance.empty())
        return names->instance;
    return std::nullopt;
}

}
