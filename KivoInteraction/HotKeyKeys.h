#pragma once

#include <cstdint>
#include <optional>

namespace kivo {

// One row of the key table: a stored key code, the X11 key symbol it stands for
// on a US layout, the Qt key, and whether the family names the key (keys without
// a name show as "Key <code>").
struct HotKeyKeyInfo {
    std::uint32_t keyCode = 0;
    std::uint32_t keySymbol = 0;
    int qtKey = 0;
    bool named = true;
};

namespace HotKeyKeys {

inline constexpr std::uint32_t printKeyCode = 0x10001;
inline constexpr std::uint32_t pauseKeyCode = 0x10002;
inline constexpr std::uint32_t menuKeyCode = 0x10003;

std::optional<HotKeyKeyInfo> byKeyCode(std::uint32_t keyCode);
std::optional<HotKeyKeyInfo> byQtKey(int qtKey);
// By the X11 key symbol a US layout puts on the key without modifiers.
std::optional<HotKeyKeyInfo> byKeySymbol(std::uint32_t keySymbol);

}

}
