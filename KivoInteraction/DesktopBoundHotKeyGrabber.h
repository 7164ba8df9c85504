#pragma once

#include "KivoInteraction/HotKeyGrabber.h"

#include <functional>
#include <map>
#include <set>

namespace kivo {

// Global keys on a Wayland desktop that gives them only to its own shortcuts
// (GNOME): the desktop's custom shortcuts run the app's commands, so a press
// reaches the app as a second start does, never through here. A grab succeeds
// when the desktop holds that key for the app, so menus and settings show the
// keys that really start a capture; any other key is unavailable (no client
// can take it). Main thread only.
class DesktopBoundHotKeyGrabber final : public HotKeyGrabber {
public:
    using BoundKeys = std::function<std::set<HotKey>()>;

    // The keys the desktop holds for the app, asked at each grab.
    explicit DesktopBoundHotKeyGrabber(BoundKeys boundKeys) : m_boundKeys(std::move(boundKeys)) { }

    // Reads the desktop's bindings: each call is a round trip to its settings.
    bool grab(const HotKey& key) override;
    // A key the desktop does not hold for the app stays so until its bindings change.
    bool lastFailureAwaitsDesktopBinding() const override { return true; }
    void ungrab(const HotKey&) override { }
    void setPressHandler(PressHandler) override { }

    // What the shared hot-key center asks on such a desktop; set by the app at
    // start, before the center is first used (none: no key is held).
    static void setSharedBoundKeys(BoundKeys boundKeys) { sharedBoundKeys() = std::move(boundKeys); }
    static BoundKeys& sharedBoundKeys()
    {
        static BoundKeys keys;
        return keys;
    }

private:
    BoundKeys m_boundKeys;
    // What the log last said of each key: a retry that finds the same says nothing.
    std::map<HotKey, bool> m_logged;
};

}
