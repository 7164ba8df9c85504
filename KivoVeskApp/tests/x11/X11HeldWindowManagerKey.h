#pragma once

#include <QtGui/qwindowdefs.h>

#include <cstdint>

namespace kivo::test {

// Types a key (press and release, through XTest) with the window manager
// held still: the X server is grabbed meanwhile, so that no step of the
// window manager's comes between. The keyboard goes first to `keysTo`, as
// the window manager would hand it. Answers the window the X server had the
// keyboard at as the key was typed.
WId typeWithTheWindowManagerHeld(WId keysTo, std::uint32_t keysym);

}
