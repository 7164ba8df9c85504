#pragma once

#include "KivoInteraction/HotKey.h"
#include "KivoVesk/Capture/CaptureMode.h"

#include <QtGui/QKeySequence>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kivo {

// A global shortcut as a menu item shows it: one character (the one the key
// types without modifiers, or the family's character for a named key such as
// Return or F5) and the family's menu modifier flags. Shift travels in the
// flags only, so Ctrl+Shift+4 is the character 4, never $.
struct MenuKeyEquivalent {
    static constexpr std::uint32_t commandFlag = 0x100000; // Ctrl on Linux
    static constexpr std::uint32_t shiftFlag = 0x20000;
    static constexpr std::uint32_t optionFlag = 0x80000; // Alt
    static constexpr std::uint32_t controlFlag = 0x40000; // Super

    char16_t character = 0;
    std::uint32_t modifierMask = 0;

    bool operator==(const MenuKeyEquivalent&) const = default;

    // The same shortcut for a Qt menu action: the named keys become Qt's keys,
    // a printable character its upper-case Qt key; the flags become Qt's
    // modifiers (Command is Ctrl, Option is Alt, Control is Meta/Super).
    QKeySequence keySequence() const;
};

// What a stored key code types on the current keyboard layout without
// modifiers, as one UTF-16 unit, or none.
using MenuKeyTranslation = std::function<std::optional<std::u16string>(std::uint32_t keyCode)>;

// The menu key equivalent of a hot key, or none when its modifiers hold a bit
// other than the four modifier bits, its key code is above 127, or the key
// types nothing usable on the layout (longer than one unit, a control or format
// character). No translation given: the current X keyboard layout.
std::optional<MenuKeyEquivalent> menuKeyEquivalent(const HotKey& hotKey, const MenuKeyTranslation& translate = {});

// The character a key code types on the current X keyboard layout (group 1,
// no modifiers). Without an X connection (offscreen): the US layout of the key
// table.
std::optional<std::u16string> keyboardLayoutCharacter(std::uint32_t keyCode);

// "Capture Area", "Capture Window", "Capture Fullscreen", "Capture Scrolling",
// localized from the application's string table.
std::string captureModeTitle(CaptureMode mode);

}
