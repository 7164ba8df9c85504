/*
 * Writes a hot key as the text desktops use for bindings, and reads a key name back into a stored
 * key code. Both writers share hotKeyTriggerText and differ only in modifier names and separator;
 * xkbcommon supplies and parses the key names, and the key table links them to codes.
 */
#include "KivoInteraction/HotKeyTriggerText.h"

#include "KivoInteraction/HotKeyKeys.h"

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <utility>

namespace kivo {

namespace {

std::string hotKeyTriggerKeyName(std::uint32_t keyCode)
{
    const auto info = HotKeyKeys::byKeyCode(keyCode);
    if (!info || info->keySymbol == 0)
        return {};
    std::array<char, 64> name {};
    if (xkb_keysym_get_name(info->keySymbol, name.data(), name.size()) <= 0)
        return {};
    return name.data();
}

// The modifiers in the order both desktops write them.
std::string hotKeyTriggerText(const HotKey& key, const std::array<std::pair<std::uint32_t, const char*>, 4>& names,
    const char* separator)
{
    const std::string keyName = hotKeyTriggerKeyName(key.keyCode);
    // Without a key name the whole text is empty, so a trigger made of modifiers alone is not
    // produced.
    if (keyName.empty())
        return {};
    std::string text;
    // Modifiers 0x300 with key code 21 give "<Primary><Shift>4" or "CTRL+SHIFT+4", as each name
    // brings its own separator.
    for (const auto& [bit, name] : names)
        if (key.modifiers & bit)
            text += std::string(name) + separator;
    return text + keyName;
}

}

std::string HotKeyTriggerText::gnomeAccelerator(const HotKey& key)
{
    return hotKeyTriggerText(key,
        { { { HotKey::commandBit, "<Primary>" }, { HotKey::shiftBit, "<Shift>" }, { HotKey::optionBit, "<Alt>" },
            { HotKey::controlBit, "<Super>" } } },
        "");
}

std::optional<std::uint32_t> HotKeyTriggerText::keyCodeOfName(const std::string& name)
{
    // The exact spelling is tried first; "print" is no symbol name as written and is found as
    // Print only by the second, case-insensitive search.
    xkb_keysym_t symbol = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (symbol == XKB_KEY_NoSymbol)
        symbol = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (symbol == XKB_KEY_NoSymbol)
        return std::nullopt;
    // The table holds the key's unshifted symbol: "A" is the A key.
    const auto info = HotKeyKeys::byKeySymbol(xkb_keysym_to_lower(symbol));
    if (!info)
        return std::nullopt;
    return info->keyCode;
}

std::string HotKeyTriggerText::portalTrigger(const HotKey& key)
{
    return hotKeyTriggerText(key,
        { { { HotKey::commandBit, "CTRL" }, { HotKey::shiftBit, "SHIFT" }, { HotKey::optionBit, "ALT" },
            { HotKey::controlBit, "LOGO" } } },
        "+");
}

}
