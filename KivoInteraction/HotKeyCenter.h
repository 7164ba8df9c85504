#pragma once

#include "KivoInteraction/HotKey.h"
#include "KivoInteraction/HotKeyError.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace kivo {

class DesktopSession;
class HotKeyGrabber;

// The actions of the registered hot keys by identifier.
class HotKeyActions {
public:
    using Action = std::function<void()>;
    void set(Action action, std::uint32_t id) { m_actions[id] = std::move(action); }
    void remove(std::uint32_t id) { m_actions.erase(id); }
    void removeAll() { m_actions.clear(); }
    // Runs the identifier's action; false when it has none.
    bool perform(std::uint32_t id) const;

private:
    std::map<std::uint32_t, Action> m_actions;
};

// The process's global hot keys: one registration per identifier, each holding a
// key combination and an action that a press of the combination runs on the main
// thread. The desktop grab of a combination is counted: a combination registered
// under two identifiers is grabbed once and given back only when its last
// registration goes. The identifiers of the capture and recording shortcuts
// (exclusiveIdentifiers) never share a combination: registering one that another
// identifier already holds fails as unavailable. Main thread only.
class HotKeyCenter {
public:
    using Action = HotKeyActions::Action;

    // The desktop's grabber, or none: then every registration is unavailable.
    explicit HotKeyCenter(std::unique_ptr<HotKeyGrabber> grabber);
    ~HotKeyCenter();

    // The process's center over the session's grabber, made on first use.
    static HotKeyCenter& shared();
    // X11: grabs on the display Qt runs on; Wayland: the GlobalShortcuts
    // portal where the desktop offers it, else the keys the desktop's own
    // shortcuts hold for the app (DesktopBoundHotKeyGrabber).
    static std::unique_ptr<HotKeyGrabber> grabberForSession(const DesktopSession& session);
    static const std::set<std::uint32_t>& exclusiveIdentifiers();

    // Replaces the identifier's earlier registration. Throws HotKeyError when the
    // desktop refuses the combination; the registration and its action then stay,
    // without a grab, until the identifier is registered again or unregistered.
    // The same key again for an identifier that holds it keeps the grab and
    // asks the desktop nothing (only the action is replaced); a key that was
    // refused is asked for again.
    void registerHotKey(const HotKey& key, std::uint32_t id, Action action);
    void unregister(std::uint32_t id);
    void unregisterAll();
    // Takes every registration's grab again; throws HotKeyError when any failed.
    void reregisterAll();

    // Runs the identifier's action; false when it has none.
    bool handlePressed(std::uint32_t id);
    // Told after the keyboard's mapping or layout changed (none: no one).
    void setKeyboardChangeHandler(std::function<void()> handler);

    bool isGrabbed(std::uint32_t id) const;
    std::optional<HotKey> registeredKey(std::uint32_t id) const;

private:
    struct Registration {
        HotKey key;
        bool grabbed = false;
    };

    bool acquire(std::uint32_t id, Registration& registration);
    HotKeyError failure() const;
    void releaseGrab(Registration& registration);
    void pressed(const HotKey& key);

    std::unique_ptr<HotKeyGrabber> m_grabber;
    std::map<std::uint32_t, Registration> m_registrations;
    std::map<HotKey, int> m_grabCounts;
    HotKeyActions m_actions;
    bool m_lastHeldElsewhere = false;
    bool m_lastAwaitsDesktop = false;
    // What the log last said of each id: a retry that changes nothing says nothing.
    std::map<std::uint32_t, std::pair<HotKey, bool>> m_logged;
};

}
