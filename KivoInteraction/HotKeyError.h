#pragma once

#include "Platform/Error.h"

namespace kivo {

// A hot key could not be taken: another client holds the combination, the key
// has no key code on this keyboard, or no display is open. Callers turn it into
// their own text ("Shortcut unavailable").
class HotKeyError : public Error {
public:
    enum class Case { unavailable };
    HotKeyError() : Error("Hot key unavailable") { }
    static HotKeyError unavailable() { return HotKeyError(); }
    Case kind() const { return Case::unavailable; }
};

}
