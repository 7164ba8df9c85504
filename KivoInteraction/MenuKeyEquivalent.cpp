/*
 * Translates a stored hot key into a menu character with flags, and that into a Qt key sequence.
 * menuKeyEquivalent tries the fixed characters first and asks the keyboard layout only for the
 * remaining keys. keySequence then reads the character back into a Qt key, so the tables of both
 * directions have to agree. captureModeTitle is separate and only looks up a localized name.
 */
#include "KivoInteraction/MenuKeyEquivalent.h"

#include "KivoInteraction/HotKeyKeys.h"
#include "Platform/Localization.h"

#include <QtCore/QChar>

#include <array>
#include <utility>

namespace kivo {

namespace {

// Key codes with a fixed menu character, looked up before the function keys
// and the layout.
constexpr std::array<std::pair<std::uint32_t, char16_t>, 16> menuSpecialKeyCharacters { {
    { 36, 0x000D }, { 76, 0x0003 }, { 48, 0x0009 }, { 49, 0x0020 }, { 51, 0x0008 }, { 53, 0x001B },
    { 117, 0xF728 }, { 123, 0xF702 }, { 124, 0xF703 }, { 126, 0xF700 }, { 125, 0xF701 }, { 115, 0xF729 },
    { 119, 0xF72B }, { 116, 0xF72C }, { 121, 0xF72D }, { 114, 0xF746 },
} };

// F1 to F20 in order; their characters run from U+F704 to U+F717.
constexpr std::array<std::uint32_t, 20> functionKeyCodes { 122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111,
    105, 107, 113, 106, 64, 79, 80, 90 };
constexpr char16_t firstFunctionKeyCharacter = 0xF704;

constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 4> menuModifierFlags { {
    { HotKey::commandBit, MenuKeyEquivalent::commandFlag },
    { HotKey::shiftBit, MenuKeyEquivalent::shiftFlag },
    { HotKey::optionBit, MenuKeyEquivalent::optionFlag },
    { HotKey::controlBit, MenuKeyEquivalent::controlFlag },
} };

std::optional<char16_t> fixedMenuCharacter(std::uint32_t keyCode)
{
    for (const auto& [code, character] : menuSpecialKeyCharacters)
        if (code == keyCode)
            return character;
    // The position in the table gives the character: key code 96 is at index 4, so it becomes
    // 0xF704 + 4 = 0xF708, which qtKeyForMenuCharacter turns into Qt::Key_F5.
    for (std::size_t index = 0; index < functionKeyCodes.size(); ++index)
        if (functionKeyCodes[index] == keyCode)
            return static_cast<char16_t>(firstFunctionKeyCharacter + index);
    return std::nullopt;
}

bool isControlOrFormat(char16_t unit)
{
    // Sees only characters from the layout. Fixed ones such as U+000D are controls too, but
    // menuKeyEquivalent returns them before this test.
    const auto category = QChar(unit).category();
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

int qtKeyForMenuCharacter(char16_t character)
{
    static constexpr std::array<std::pair<char16_t, int>, 16> named { {
        { 0x000D, Qt::Key_Return }, { 0x0003, Qt::Key_Enter }, { 0x0009, Qt::Key_Tab }, { 0x0020, Qt::Key_Space },
        { 0x0008, Qt::Key_Backspace }, { 0x001B, Qt::Key_Escape }, { 0xF728, Qt::Key_Delete }, { 0xF702, Qt::Key_Left },
        { 0xF703, Qt::Key_Right }, { 0xF700, Qt::Key_Up }, { 0xF701, Qt::Key_Down }, { 0xF729, Qt::Key_Home },
        { 0xF72B, Qt::Key_End }, { 0xF72C, Qt::Key_PageUp }, { 0xF72D, Qt::Key_PageDown }, { 0xF746, Qt::Key_Help },
    } };
    // Each character in menuSpecialKeyCharacters needs an entry here; without one it would fall
    // through to the last line and be taken for a printable character.
    for (const auto& [menuCharacter, key] : named)
        if (menuCharacter == character)
            return key;
    // The 20 has to match the size of functionKeyCodes.
    if (character >= firstFunctionKeyCharacter && character < firstFunctionKeyCharacter + 20)
        return Qt::Key_F1 + (character - firstFunctionKeyCharacter);
    // Qt numbers its letter keys by their capitals: "a" becomes 0x41, Qt::Key_A.
    return static_cast<int>(QChar(character).toUpper().unicode());
}

}

QKeySequence MenuKeyEquivalent::keySequence() const
{
    int modifiers = 0;
    if (modifierMask & commandFlag)
        modifiers |= Qt::ControlModifier;
    if (modifierMask & shiftFlag)
        modifiers |= Qt::ShiftModifier;
    if (modifierMask & optionFlag)
        modifiers |= Qt::AltModifier;
    if (modifierMask & controlFlag)
        modifiers |= Qt::MetaModifier;
    return QKeySequence(qtKeyForMenuCharacter(character) | modifiers);
}

std::optional<MenuKeyEquivalent> menuKeyEquivalent(const HotKey& hotKey, const MenuKeyTranslation& translate)
{
    // An unknown modifier bit refuses the whole key, as dropping it would show a different
    // shortcut.
    if ((hotKey.modifiers & ~HotKey::modifierMask) != 0 || hotKey.keyCode > 127)
        return std::nullopt;
    MenuKeyEquivalent result;
    for (const auto& [bit, flag] : menuModifierFlags)
        if (hotKey.modifiers & bit)
            result.modifierMask |= flag;
    if (const auto fixed = fixedMenuCharacter(hotKey.keyCode)) {
        result.character = *fixed;
        return result;
    }
    // A given translation replaces the layout lookup entirely; when it answers none, the layout is
    // not tried.
    const auto typed = translate ? translate(hotKey.keyCode) : keyboardLayoutCharacter(hotKey.keyCode);
    // A character outside the basic plane takes two UTF-16 units and is refused here, since the
    // result holds one.
    if (!typed || typed->size() != 1 || isControlOrFormat(typed->front()))
        return std::nullopt;
    // Lower-casing can lengthen a text: "İ" becomes two units, so the size is tested again.
    const QString lower = QString(QChar(typed->front())).toLower();
    if (lower.size() != 1)
        return std::nullopt;
    result.character = lower.front().unicode();
    return result;
}

std::string captureModeTitle(CaptureMode mode)
{
    switch (mode) {
    case CaptureMode::area:
        return localized("KivoVeskApp", "Capture Area");
    case CaptureMode::window:
        return localized("KivoVeskApp", "Capture Window");
    case CaptureMode::fullscreen:
        return localized("KivoVeskApp", "Capture Fullscreen");
    case CaptureMode::scrolling:
        return localized("KivoVeskApp", "Capture Scrolling");
    }
    // A value without a case above gives an empty title.
    return {};
}

}
