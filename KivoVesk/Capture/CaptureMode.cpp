/*
 * Maps capture modes to fixed names and back; fromRawValue compares against rawValue itself, so
 * the names are written down only once.
 */
#include "KivoVesk/Capture/CaptureMode.h"

namespace kivo::CaptureModes {

std::string rawValue(CaptureMode mode)
{
    switch (mode) {
    case CaptureMode::area:
        return "area";
    case CaptureMode::window:
        return "window";
    case CaptureMode::fullscreen:
        return "fullscreen";
    case CaptureMode::scrolling:
        return "scrolling";
    }
    // A value outside the enumerators has an empty name.
    return {};
}

std::optional<CaptureMode> fromRawValue(std::string_view value)
{
    for (CaptureMode mode : allCases) {
        if (rawValue(mode) == value)
            return mode;
    }
    return std::nullopt;
}

}
