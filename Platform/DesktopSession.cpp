/*
 * Reads the session type and desktop names once, through a lookup function, into a plain value
 * that later queries use without touching the environment again. The server stays X11 unless the
 * variables point to Wayland.
 */
#include "Platform/DesktopSession.h"

#include <algorithm>
#include <cstdlib>

namespace kivo {

namespace {

std::string desktopSessionLower(std::string_view text)
{
    std::string lower(text);
    // std::tolower is undefined for negative values, hence the unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

}

DesktopSession DesktopSession::current()
{
    return fromEnvironment([](const char* name) { return std::getenv(name); });
}

DesktopSession DesktopSession::fromEnvironment(const Environment& environment)
{
    // An unset variable reads the same as an empty one.
    const auto value = [&](const char* name) {
        const char* text = environment(name);
        return std::string(text ? text : "");
    };
    DesktopSession session;
    const std::string type = desktopSessionLower(value("XDG_SESSION_TYPE"));
    const bool compositorNamed = !value("WAYLAND_DISPLAY").empty();
    if (compositorNamed && (type == "wayland" || type.empty() || type == "tty" || type == "unspecified"))
        session.m_server = DisplayServer::wayland;

    const std::string desktops = value("XDG_CURRENT_DESKTOP");
    std::size_t start = 0;
    while (start <= desktops.size()) {
        // The last name has no colon after it, so the end is capped at the length; start then
        // passes the length and ends the loop. Empty names, as in "a::b", are skipped.
        const std::size_t end = std::min(desktops.find(':', start), desktops.size());
        if (end > start)
            session.m_desktops.push_back(desktops.substr(start, end - start));
        start = end + 1;
    }
    return session;
}

bool DesktopSession::isDesktop(std::string_view desktop) const
{
    const std::string wanted = desktopSessionLower(desktop);
    return std::any_of(m_desktops.begin(), m_desktops.end(), [&](const std::string& name) { return desktopSessionLower(name) == wanted; });
}

}
