#pragma once

#include <QtCore/QRectF>

#include <optional>
#include <string>
#include <vector>

namespace kivo {

// One top-level client window as the window manager lists it.
struct DesktopClientWindow {
    std::string instanceName; // WM_CLASS instance
    std::string className;    // WM_CLASS class
    QRectF frame;             // in root coordinates, with the window manager's frame
    bool onScreen = false;    // mapped and not minimized
};

// Where the desktop's settings window stands, beside which the companion panel
// floats: its framed rectangle and the available area of the screen that shows
// most of it. Coordinates are the desktop's (y grows downwards).
namespace SettingsWindowGeometry {

struct Geometry {
    QRectF frame;
    QRectF visibleFrame;
    friend bool operator==(const Geometry&, const Geometry&) = default;
};

struct Screen {
    QRectF geometry;
    QRectF available; // without panels and docks
};

bool matchesClass(const DesktopClientWindow& window, const std::vector<std::string>& classes);

// Of the windows (front to back) of the classes, on screen and not empty, the
// largest (the frontmost of equal ones), on the screen that shows most of it
// (the first of equal ones, and the first when it meets none).
std::optional<Geometry> choose(const std::vector<DesktopClientWindow>& windowsFrontToBack,
    const std::vector<std::string>& classes, const std::vector<Screen>& screens);

// The X11 desktop: _NET_CLIENT_LIST_STACKING with WM_CLASS and _NET_FRAME_EXTENTS,
// and the application's screens. None without a display.
std::optional<std::vector<DesktopClientWindow>> x11ClientWindows();
std::vector<Screen> applicationScreens();
std::optional<Geometry> current(const std::vector<std::string>& classes);

}

}
