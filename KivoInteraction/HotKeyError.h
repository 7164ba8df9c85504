#pragma once

#include "Platform/Error.h"

namespace kivo {

// A hot key could not be taken. heldElsewhere: another client of the display
// holds the combination (X answered BadAccess); unavailable: anything else (the
// key has no key code on this keyboard, another of our own shortcuts holds it,
// no display is open). Callers turn it into their own text ("Shortcut unavailable").
class HotKeyError : public Error {
public:
    enum class Case { unavailable, heldElsewhere };
    explicit HotKeyError(Case kind = Case::unavailable) : Error("Hot key unavailable"), m_case(kind) { }
    static HotKeyError unavailable() { return HotKeyError(Case::unavailable); }
    static HotKeyError heldElsewhere() { return HotKeyError(Case::heldElsewhere); }
    // Unavailable because the desktop gives keys only to its own shortcuts and
    // none of them holds this one for the app: asking again changes nothing
    // until the desktop's bindings change.
    static HotKeyError notBoundByDesktop()
    {
        HotKeyError error(Case::unavailable);
        error.m_awaitsDesktopBinding = true;
        return error;
    }
    Case kind() const { return m_case; }
    bool awaitsDesktopBinding() const { return m_awaitsDesktopBinding; }

private:
    Case m_case;
    bool m_awaitsDesktopBinding = false;
};

}
