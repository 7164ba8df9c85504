/*
 * Finds the desktop's settings window and the screen that shows most of it. current() collects the
 * client windows and the application's screens and hands both to choose(), which makes no desktop
 * calls and so also works on made-up lists. The order of both lists matters, because it settles
 * ties.
 */
#include "KivoPermissions/SettingsWindowGeometry.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <algorithm>

namespace kivo {

// Either half of WM_CLASS may match, exactly and with case; an empty list of classes matches
// nothing.
bool SettingsWindowGeometry::matchesClass(const DesktopClientWindow& window, const std::vector<std::string>& classes)
{
    return std::any_of(classes.begin(), classes.end(), [&](const std::string& name) {
        return name == window.className || name == window.instanceName;
    });
}

std::optional<SettingsWindowGeometry::Geometry> SettingsWindowGeometry::choose(
    const std::vector<DesktopClientWindow>& windowsFrontToBack, const std::vector<std::string>& classes,
    const std::vector<Screen>& screens)
{
    std::optional<QRectF> chosen;
    for (const auto& window : windowsFrontToBack) {
        if (!window.onScreen || !matchesClass(window, classes) || window.frame.width() <= 0 || window.frame.height() <= 0)
            continue;
        const double area = window.frame.width() * window.frame.height();
        // The strict comparison keeps the earlier, more frontal window on equal areas: 800 x 600
        // does not give way to 600 x 800 behind it.
        if (!chosen || area > chosen->width() * chosen->height())
            chosen = window.frame;
    }
    // The check for screens also protects the front() below.
    if (!chosen || screens.empty())
        return std::nullopt;
    const auto overlap = [&](const Screen& screen) {
        const QRectF shared = screen.geometry.intersected(*chosen);
        return shared.isEmpty() ? 0.0 : shared.width() * shared.height();
    };
    // A window that meets no screen scores 0 on each of them, so nothing beats the first screen
    // and it stays chosen.
    const Screen* best = &screens.front();
    for (const auto& screen : screens)
        if (overlap(screen) > overlap(*best))
            best = &screen;
    // Overlap is measured on the full screen, but the caller gets the area without panels and
    // docks, since that is where it may place something.
    return Geometry { *chosen, best->available };
}

std::vector<SettingsWindowGeometry::Screen> SettingsWindowGeometry::applicationScreens()
{
    std::vector<Screen> screens;
    // Without an application object there are no screens to ask for; choose() then finds nothing.
    if (!qGuiApp)
        return screens;
    // The primary screen first, as the desktop's own list has it.
    QList<QScreen*> list = QGuiApplication::screens();
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        // Removed before it is put in front, so that the primary screen is not listed twice. Being
        // first makes it the fallback in choose().
        list.removeAll(primary);
        list.prepend(primary);
    }
    for (QScreen* screen : list)
        screens.push_back({ QRectF(screen->geometry()), QRectF(screen->availableGeometry()) });
    return screens;
}

std::optional<SettingsWindowGeometry::Geometry> SettingsWindowGeometry::current(const std::vector<std::string>& classes)
{
    const auto windows = x11ClientWindows();
    if (!windows)
        return std::nullopt;
    return choose(*windows, classes, applicationScreens());
}

}
