#pragma once

#include <optional>
#include <string>

namespace kivo {

// The application in front on an X11 desktop: the window the window manager
// names in the root's _NET_ACTIVE_WINDOW, and that window's WM_CLASS class
// ("Gimp", "firefox-esr"), else its instance name. Absent without a display, an
// active window or a class. One short connection per call (a few round trips).
std::optional<std::string> x11ActiveApplicationName();

}
