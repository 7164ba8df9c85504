#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The kinds of capture. Raw values are stored by the recent captures and name the
// shortcut preference keys, so they are fixed strings.
enum class CaptureMode {
    area,
    window,
    fullscreen,
    scrolling,
};

namespace CaptureModes {

inline constexpr std::array<CaptureMode, 4> allCases { CaptureMode::area, CaptureMode::window, CaptureMode::fullscreen,
    CaptureMode::scrolling };

std::string rawValue(CaptureMode mode);
// Exactly the four raw values, case-sensitive and untrimmed; anything else is none.
std::optional<CaptureMode> fromRawValue(std::string_view rawValue);

}

}
