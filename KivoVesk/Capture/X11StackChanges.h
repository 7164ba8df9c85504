#pragma once

#include <xcb/xcb.h>

#include <string>

namespace kivo {

// Tells whether the windows on an X screen may have moved, opened, closed or
// changed their order since it was last asked, without a round trip to the
// server: its own connection listens to the root window's children (the
// toplevels and the window manager's frames) and to the root's properties
// (the window manager's stacking list). A recording that masks its own
// windows reads the window stack again only then, instead of asking the
// server a dozen questions a frame: on a busy machine each answer is a wait
// for a core, and those waits made the frame's capture late for its slot.
// When the connection cannot open, every question answers yes.
class X11StackChanges {
public:
    explicit X11StackChanges(const std::string& displayName);
    ~X11StackChanges();
    X11StackChanges(const X11StackChanges&) = delete;
    X11StackChanges& operator=(const X11StackChanges&) = delete;

    // True when any change reached the connection since the last call (and
    // on the first call, and always when it is not listening). Reads only what
    // the server has already sent.
    bool changedSinceLastCall();
    bool isListening() const { return m_xcb != nullptr; }

private:
    xcb_connection_t* m_xcb = nullptr;
    bool m_asked = false;
};

}
