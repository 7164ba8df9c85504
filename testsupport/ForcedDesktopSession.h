#pragma once

#include "testsupport/ScopedEnvironment.h"

namespace kivo::test {

// Makes DesktopSession::current() answer the given session type ("x11" or
// "wayland", with a compositor named) and desktop (XDG_CURRENT_DESKTOP) for
// one test; the old variables come back after it.
class ForcedDesktopSession {
public:
    ForcedDesktopSession(const char* sessionType, const char* desktop)
    {
        m_environment.set("XDG_SESSION_TYPE", sessionType);
        m_environment.set("WAYLAND_DISPLAY", "wayland-forced-session");
        m_environment.set("XDG_CURRENT_DESKTOP", desktop);
    }

private:
    ScopedEnvironment m_environment;
};

}
