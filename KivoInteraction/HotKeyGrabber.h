#pragma once

#include "KivoInteraction/HotKey.h"

#include <functional>

namespace kivo {

// The desktop side of global hot keys: takes a key combination for this process
// and reports its presses. A grab is all or nothing: when any part of it cannot be
// had, whatever was taken is given back and grab answers false.
class HotKeyGrabber {
public:
    using PressHandler = std::function<void(const HotKey&)>;
    virtual ~HotKeyGrabber() = default;

    virtual bool grab(const HotKey& key) = 0;
    // Whether the last failed grab failed because another client holds the combination.
    virtual bool lastFailureWasHeldElsewhere() const { return false; }
    // Whether the last failed grab waits on the desktop's own bindings: trying
    // again on a timer cannot succeed, only a change of those bindings can.
    virtual bool lastFailureAwaitsDesktopBinding() const { return false; }
    virtual void ungrab(const HotKey& key) = 0;
    // Presses of grabbed combinations, on the main thread.
    virtual void setPressHandler(PressHandler handler) = 0;
    // Told on the main thread after the keyboard's mapping or layout changed
    // (the grabs held were renewed): a key another program held may be free now.
    virtual void setKeyboardChangeHandler(std::function<void()> handler) { (void)handler; }
};

}
