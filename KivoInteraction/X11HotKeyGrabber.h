#pragma once

#include "KivoInteraction/HotKeyGrabber.h"

#include <QtCore/QAbstractNativeEventFilter>

#include <cstdint>
#include <memory>
#include <vector>

struct xcb_connection_t;
class QObject;

namespace kivo {

// Global hot keys of an X11 session: a passive key grab on the root window for
// each combination, taken four times over (with and without Caps Lock and Num
// Lock) so the key works whatever lock is on. X grabs are exclusive: a combination
// another client holds fails with BadAccess, and then the variants already taken
// are given back. Presses arrive on Qt's own connection and are read by a native
// event filter; a keyboard mapping or layout change renews the grabs whose key
// codes or Num Lock modifier moved, and leaves the others held.
class X11HotKeyGrabber final : public HotKeyGrabber, public QAbstractNativeEventFilter {
public:
    // Over Qt's connection of the running QGuiApplication; none when Qt does not
    // run on xcb.
    static std::unique_ptr<X11HotKeyGrabber> forApplication();
    // Over any connection (not owned); events must be passed to nativeEventFilter.
    X11HotKeyGrabber(xcb_connection_t* connection, std::uint32_t rootWindow);
    ~X11HotKeyGrabber() override;

    bool grab(const HotKey& key) override;
    bool lastFailureWasHeldElsewhere() const override { return m_lastErrorCode == 10; }
    void ungrab(const HotKey& key) override;
    void setPressHandler(PressHandler handler) override { m_handler = std::move(handler); }
    void setKeyboardChangeHandler(std::function<void()> handler) override { m_keyboardChanged = std::move(handler); }

    // The X error code of the last grab that failed (10 is BadAccess), or 0.
    int lastErrorCode() const { return m_lastErrorCode; }
    // How many times the grabs were renewed after a keyboard change.
    int renewals() const { return m_renewals; }
    // How many times a combination was taken from the server (every lock
    // variant of every key code at once), failed ones included.
    int takes() const { return m_takes; }
    // The X key codes the combination is grabbed on now (none when not held).
    std::vector<std::uint8_t> keyCodesOf(const HotKey& key) const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The X server time of the last hot-key press taken (0 before any): the
    // user's action that a window opened in answer may claim focus with.
    static std::uint32_t lastPressTime();

private:
    struct Taken {
        HotKey key;
        std::vector<std::uint8_t> keyCodes;
        std::uint16_t modifiers = 0;
        std::uint16_t numLockMask = 0; // Num Lock's modifier when taken
    };

    std::vector<std::uint8_t> keyCodesFor(const HotKey& key) const;
    bool take(Taken& taken);
    void release(const Taken& taken);
    void readKeyboard();
    void renewAll();
    std::uint16_t xModifiers(std::uint32_t modifiers) const;
    // A press of a combination the server handed a window of ours instead of
    // the root: that window held the keyboard (an overlay), so the passive grab
    // could not take it.
    void runAfterTheKeysBefore(const HotKey& key, std::uint32_t time);

    xcb_connection_t* m_connection;
    std::uint32_t m_root;
    struct KeySymbols;
    std::unique_ptr<KeySymbols> m_symbols;
    std::uint16_t m_numLockMask = 0;
    std::uint8_t m_xkbFirstEvent = 0;
    std::vector<Taken> m_taken;
    PressHandler m_handler;
    std::function<void()> m_keyboardChanged;
    int m_lastErrorCode = 0;
    int m_renewals = 0;
    int m_takes = 0;
    bool m_installed = false;
    // Owns the presses posted for later, so none outlives the grabber.
    std::unique_ptr<QObject> m_laterPresses;
    // Key presses the server handed a window of ours rather than the root,
    // other than the combinations' own.
    std::uint64_t m_pressesToOurWindows = 0;
};

}
