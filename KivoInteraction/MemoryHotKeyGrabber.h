#pragma once

#include "KivoInteraction/HotKeyGrabber.h"

#include <map>
#include <set>

namespace kivo {

// A desktop without a display, for tests: combinations listed as held elsewhere
// are refused, every other grab succeeds, and press() plays a key press.
class MemoryHotKeyGrabber final : public HotKeyGrabber {
public:
    bool grab(const HotKey& key) override;
    bool lastFailureWasHeldElsewhere() const override { return m_lastRefusedHeld; }
    void ungrab(const HotKey& key) override;
    void setPressHandler(PressHandler handler) override { m_handler = std::move(handler); }

    void holdElsewhere(const HotKey& key) { m_heldElsewhere.insert(key); }
    void release(const HotKey& key) { m_heldElsewhere.erase(key); }
    // Delivers a press when the combination is grabbed; answers whether it was.
    bool press(const HotKey& key);

    // How many times each combination is grabbed right now (0 or 1: the desktop
    // keeps one grab per combination and client) and the calls made.
    bool isGrabbed(const HotKey& key) const { return m_grabbed.count(key) != 0; }
    int grabCalls() const { return m_grabCalls; }
    int ungrabCalls() const { return m_ungrabCalls; }

private:
    std::set<HotKey> m_heldElsewhere;
    bool m_lastRefusedHeld = false;
    std::set<HotKey> m_grabbed;
    PressHandler m_handler;
    int m_grabCalls = 0;
    int m_ungrabCalls = 0;
};

}
