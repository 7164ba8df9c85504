#pragma once

#include <cstdint>
#include <string>

namespace kivo {

// The recording hot keys. Their identifiers share the hot-key center with the
// capture modes (10 to 13); their stored form is the family's JSON hot key.
enum class VeskRecordingShortcut { record, stop };

namespace VeskRecordingShortcuts {
inline constexpr VeskRecordingShortcut allCases[] = { VeskRecordingShortcut::record, VeskRecordingShortcut::stop };
inline std::string rawValue(VeskRecordingShortcut shortcut) { return shortcut == VeskRecordingShortcut::record ? "record" : "stop"; }
inline std::uint32_t identifier(VeskRecordingShortcut shortcut) { return shortcut == VeskRecordingShortcut::record ? 14 : 15; }
inline std::string preferenceKey(VeskRecordingShortcut shortcut) { return "vesk.hotkey." + rawValue(shortcut); }
}

}
