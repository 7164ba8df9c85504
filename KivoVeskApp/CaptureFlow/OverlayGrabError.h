#pragma once

#include "Platform/Error.h"

namespace kivo {

// The overlay could not take the keyboard and the pointer (another application
// holds them, such as an open menu), so it was not left on screen.
class OverlayGrabError : public Error {
public:
    OverlayGrabError()
        : Error("Another application is holding the keyboard, so the capture overlay could not open. Close its menu "
                "or dialog and try again.")
    {
    }
};

}
