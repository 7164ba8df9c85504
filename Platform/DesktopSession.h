#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// Which kind of desktop session the app runs in, read from the session's own
// environment. The capture engine, the overlay, the hot keys and the
// permission checklist each take their X11 or Wayland form from it, so one
// binary works on the desktop a user actually has.
//
// Wayland: XDG_SESSION_TYPE says "wayland", or says nothing and
// WAYLAND_DISPLAY names a compositor. A session that calls itself "x11" stays
// X11 even with a stray WAYLAND_DISPLAY (a nested compositor started from it),
// and a "wayland" session without WAYLAND_DISPLAY (a remote shell) has no
// compositor to talk to, so it counts as X11 as well.
enum class DisplayServer { x11, wayland };

class DesktopSession {
public:
    using Environment = std::function<const char*(const char* name)>;

    // The session this process runs in (std::getenv).
    static DesktopSession current();
    // The session described by the given variables (tests).
    static DesktopSession fromEnvironment(const Environment& environment);

    DisplayServer displayServer() const { return m_server; }
    bool isWayland() const { return m_server == DisplayServer::wayland; }

    // XDG_CURRENT_DESKTOP's names in their order ("ubuntu:GNOME" gives two).
    const std::vector<std::string>& desktops() const { return m_desktops; }
    // Whether the desktop list names `desktop`, ignoring case.
    bool isDesktop(std::string_view desktop) const;
    bool isGnome() const { return isDesktop("GNOME"); }
    bool isKde() const { return isDesktop("KDE"); }

private:
    DisplayServer m_server = DisplayServer::x11;
    std::vector<std::string> m_desktops;
};

}
