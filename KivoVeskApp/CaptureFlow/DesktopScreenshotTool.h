#pragma once

#include "Platform/Clock.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct xcb_connection_t;

namespace kivo {

// The desktop's own screenshot tool seen on screen: GNOME Screenshot, Spectacle,
// Flameshot, ksnip, the Xfce screenshooter and their like show a window (often a
// full-screen override-redirect one) while they capture. When one of them shows
// up right after our hot key, it took the same key press.
namespace DesktopScreenshotTool {

using WindowClass = std::pair<std::string, std::string>; // WM_CLASS instance and class

// Whether a window of this class belongs to a known screenshot tool (case-insensitive).
bool isToolWindowClass(const WindowClass& windowClass);

// The classes of the viewable windows of the display: the window manager's
// clients (_NET_CLIENT_LIST) and the override-redirect windows on the root.
// None when the list cannot be read.
std::optional<std::vector<WindowClass>> viewableWindowClasses(xcb_connection_t* connection);

// Over Qt's X connection; false without one, and when the list cannot be read.
bool onScreen();

// Watches for the tool for 0.6 seconds, looking at once and then every 0.02
// seconds on the clock: answers true as soon as it is seen, false when the time
// is up. The answer comes once, from a timer (never inside this call); the
// returned canceller stops the watch and answers false when it has not
// answered yet. The watch lives as long as the canceller: keep it.
std::function<void()> watch(Clock& clock, std::function<bool()> toolOnScreen, std::function<void(bool)> answer);

// Waits until the tool has gone: answers true at once when it is not on
// screen, else looks again every 0.25 seconds and answers true when it has
// gone, false after 239 looks (about a minute). The canceller answers nothing.
std::function<void()> waitUntilGone(Clock& clock, std::function<bool()> toolOnScreen, std::function<void(bool)> answer);

}

}
