/*
 * Checks how the display server and the desktop names are derived from environment variables. Each
 * test supplies its variables through a lookup function backed by a map, so the real session
 * around the test run has no influence. A table covers the choice of server and the splitting of
 * names, and a second test covers matching by name.
 */
#include "Platform/DesktopSession.h"

#include <gtest/gtest.h>

#include <map>

namespace kivo {
namespace {

struct DesktopSessionCase {
    const char* name;
    std::map<std::string, std::string> variables;
    DisplayServer server;
    std::vector<std::string> desktops;
};

DesktopSession desktopSessionFrom(const std::map<std::string, std::string>& variables)
{
    // Answers like getenv: null for an absent name, which differs from a variable set to empty
    // text. The pointer leads into the map and is valid only while the map lives.
    return DesktopSession::fromEnvironment([&](const char* name) -> const char* {
        auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    });
}

TEST(DesktopSessionTest, TellsTheSessionKindAndDesktopsFromTheEnvironment)
{
    // Wayland needs a compositor name that is not empty and a session type that does not say x11;
    // the rest falls back to X11. "ubuntu::GNOME:" splits into four pieces, of which the two empty
    // ones are dropped.
    const std::vector<DesktopSessionCase> cases = {
        { "GNOME on Wayland", { { "XDG_SESSION_TYPE", "wayland" }, { "WAYLAND_DISPLAY", "wayland-0" }, { "XDG_CURRENT_DESKTOP", "GNOME" } },
            DisplayServer::wayland, { "GNOME" } },
        { "a compositor named, no session type", { { "WAYLAND_DISPLAY", "wayland-1" } }, DisplayServer::wayland, {} },
        { "Wayland type with no compositor to reach", { { "XDG_SESSION_TYPE", "wayland" } }, DisplayServer::x11, {} },
        { "X11 session with a nested compositor", { { "XDG_SESSION_TYPE", "x11" }, { "WAYLAND_DISPLAY", "wayland-9" }, { "DISPLAY", ":0" } },
            DisplayServer::x11, {} },
        { "nothing set", {}, DisplayServer::x11, {} },
        { "Ubuntu's two names, an empty piece skipped", { { "XDG_CURRENT_DESKTOP", "ubuntu::GNOME:" } }, DisplayServer::x11, { "ubuntu", "GNOME" } },
        { "empty compositor name", { { "XDG_SESSION_TYPE", "wayland" }, { "WAYLAND_DISPLAY", "" } }, DisplayServer::x11, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DesktopSession session = desktopSessionFrom(c.variables);
        EXPECT_EQ(session.displayServer(), c.server);
        EXPECT_EQ(session.isWayland(), c.server == DisplayServer::wayland);
        EXPECT_EQ(session.desktops(), c.desktops);
    }
}

TEST(DesktopSessionTest, NamesTheDesktopIgnoringCase)
{
    const DesktopSession session = desktopSessionFrom({ { "XDG_CURRENT_DESKTOP", "ubuntu:gnome" } });
    EXPECT_TRUE(session.isGnome());
    EXPECT_TRUE(session.isDesktop("Ubuntu"));
    EXPECT_FALSE(session.isKde());
    // Names must match whole; a prefix is not enough.
    EXPECT_FALSE(session.isDesktop("gnom"));
    EXPECT_TRUE(desktopSessionFrom({ { "XDG_CURRENT_DESKTOP", "KDE" } }).isKde());
}

}
}
