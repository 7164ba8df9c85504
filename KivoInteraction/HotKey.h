#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace kivo {

// A global keyboard shortcut in its stored form: the family's virtual key code
// (the hardware key position, 0 is the A key of a US layout) and the family's
// modifier bits. The same form is written by sibling apps, so it never changes;
// HotKeyKeys maps it to X11 key symbols and Qt keys. Key codes above 0xFFFF are
// this program's own, for keys the family's codes cannot name (Print, Pause, Menu).
struct HotKey {
    static constexpr std::uint32_t commandBit = 0x100; // Ctrl on Linux
    static constexpr std::uint32_t shiftBit = 0x200;
    static constexpr std::uint32_t optionBit = 0x800; // Alt
    static constexpr std::uint32_t controlBit = 0x1000; // Super
    static constexpr std::uint32_t modifierMask = commandBit | shiftBit | optionBit | controlBit;
    static constexpr std::uint32_t firstOwnKeyCode = 0x10000;

    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;

    bool operator==(const HotKey&) const = default;
    auto operator<=>(const HotKey&) const = default;

    // {"keyCode": n, "modifiers": m}.
    nlohmann::json toJson() const;
    // None when either member is missing or not an unsigned 32-bit integer;
    // other members are ignored.
    static std::optional<HotKey> fromJson(const nlohmann::json& object);
    static std::optional<HotKey> fromJsonText(const std::string& text);

    // Qt's native shortcut text, as menus and rows show it: "Ctrl+Shift+4".
    // A key without a name reads "Key 10" after the modifiers.
    std::string displayString() const;
    // The key's own name ("4", "F5", "Space"); "Key <code>" when it has none.
    static std::string keyName(std::uint32_t keyCode);

    // From a Qt key event's key and modifiers (the shortcut recorder); none for
    // a key the table does not know. Keypad and lock states are dropped.
    static std::optional<HotKey> fromQtKey(int qtKey, int qtModifiers);
    // The Qt key combination (key | modifiers) for QKeySequence, or 0 when the
    // key has no Qt key.
    int qtCombination() const;

    bool isOwnKeyCode() const { return keyCode >= firstOwnKeyCode; }
};

}
