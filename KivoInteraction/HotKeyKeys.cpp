/*
 * Holds one table that ties each stored key code to its X11 key symbol and its Qt key, and
 * searches it from any of the three sides. The table is put together on first use from the
 * printable keys, the function keys and a list of the others. The lookups scan it from the start
 * and return a copy of the first matching row, or none when no row matches.
 */
#include "KivoInteraction/HotKeyKeys.h"

#include <QtCore/qnamespace.h>

#include <array>
#include <cctype>
#include <vector>

namespace kivo {

namespace {

// X11 key symbols of the keys that are not printable ASCII.
constexpr std::uint32_t xkReturn = 0xff0d, xkTab = 0xff09, xkBackSpace = 0xff08, xkEscape = 0xff1b;
constexpr std::uint32_t xkLeft = 0xff51, xkUp = 0xff52, xkRight = 0xff53, xkDown = 0xff54;
constexpr std::uint32_t xkHome = 0xff50, xkPageUp = 0xff55, xkPageDown = 0xff56, xkEnd = 0xff57;
constexpr std::uint32_t xkInsert = 0xff63, xkDelete = 0xffff, xkPrint = 0xff61, xkPause = 0xff13, xkMenu = 0xff67;
// The symbols of F1 to F20 follow one another from here, so the others are reached by adding an
// index.
constexpr std::uint32_t xkF1 = 0xffbe;

// Printable keys by their family key code, as the US layout has them.
constexpr std::array<std::pair<std::uint32_t, char>, 48> printableHotKeyKeys { {
    { 0, 'a' }, { 1, 's' }, { 2, 'd' }, { 3, 'f' }, { 4, 'h' }, { 5, 'g' }, { 6, 'z' }, { 7, 'x' }, { 8, 'c' },
    { 9, 'v' }, { 11, 'b' }, { 12, 'q' }, { 13, 'w' }, { 14, 'e' }, { 15, 'r' }, { 16, 'y' }, { 17, 't' },
    { 18, '1' }, { 19, '2' }, { 20, '3' }, { 21, '4' }, { 22, '6' }, { 23, '5' }, { 24, '=' }, { 25, '9' },
    { 26, '7' }, { 27, '-' }, { 28, '8' }, { 29, '0' }, { 30, ']' }, { 31, 'o' }, { 32, 'u' }, { 33, '[' },
    { 34, 'i' }, { 35, 'p' }, { 37, 'l' }, { 38, 'j' }, { 39, '\'' }, { 40, 'k' }, { 41, ';' }, { 42, '\\' },
    { 43, ',' }, { 44, '/' }, { 45, 'n' }, { 46, 'm' }, { 47, '.' }, { 49, ' ' }, { 50, '`' },
} };

// The family's key codes of F1 to F20, in order.
constexpr std::array<std::uint32_t, 20> functionHotKeyCodes { 122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111,
    105, 107, 113, 106, 64, 79, 80, 90 };

std::vector<HotKeyKeyInfo> buildHotKeyTable()
{
    std::vector<HotKeyKeyInfo> table;
    for (const auto& [code, character] : printableHotKeyKeys) {
        // The symbol is the lower-case ASCII code while the Qt key is the upper-case one: the A
        // key gets 0x61 and 0x41. Digits and punctuation come through toupper unchanged.
        const auto symbol = static_cast<std::uint32_t>(static_cast<unsigned char>(character));
        table.push_back({ code, symbol, std::toupper(static_cast<unsigned char>(character)), true });
    }
    // The position in the list gives the function key, so its order matters: index 4 holds code 96
    // and yields 0xffbe + 4 = 0xffc2, which is F5.
    for (std::size_t i = 0; i < functionHotKeyCodes.size(); ++i)
        table.push_back({ functionHotKeyCodes[i], xkF1 + static_cast<std::uint32_t>(i), Qt::Key_F1 + static_cast<int>(i), true });
    // The array size has to equal the number of rows. A larger one would add default rows, which
    // byQtKey(0) and byKeySymbol(0) would then match.
    const std::array<HotKeyKeyInfo, 17> others { {
        { 36, xkReturn, Qt::Key_Return, true },
        { 48, xkTab, Qt::Key_Tab, true },
        { 51, xkBackSpace, Qt::Key_Backspace, true },
        { 53, xkEscape, Qt::Key_Escape, true },
        { 123, xkLeft, Qt::Key_Left, true },
        { 124, xkRight, Qt::Key_Right, true },
        { 125, xkDown, Qt::Key_Down, true },
        { 126, xkUp, Qt::Key_Up, true },
        // Keys the family leaves unnamed ("Key 115"), grabbable all the same.
        { 114, xkInsert, Qt::Key_Insert, false },
        { 115, xkHome, Qt::Key_Home, false },
        { 116, xkPageUp, Qt::Key_PageUp, false },
        { 117, xkDelete, Qt::Key_Delete, false },
        { 119, xkEnd, Qt::Key_End, false },
        { 121, xkPageDown, Qt::Key_PageDown, false },
        // Our own codes, above the family's range.
        { HotKeyKeys::printKeyCode, xkPrint, Qt::Key_Print, true },
        { HotKeyKeys::pauseKeyCode, xkPause, Qt::Key_Pause, true },
        { HotKeyKeys::menuKeyCode, xkMenu, Qt::Key_Menu, true },
    } };
    table.insert(table.end(), others.begin(), others.end());
    return table;
}

const std::vector<HotKeyKeyInfo>& hotKeyTable()
{
    // Built on the first call and constant afterwards; the language makes that first
    // initialization happen once even with several threads.
    static const std::vector<HotKeyKeyInfo> table = buildHotKeyTable();
    return table;
}

}

std::optional<HotKeyKeyInfo> HotKeyKeys::byKeyCode(std::uint32_t keyCode)
{
    for (const auto& info : hotKeyTable())
        if (info.keyCode == keyCode)
            return info;
    return std::nullopt;
}

std::optional<HotKeyKeyInfo> HotKeyKeys::byQtKey(int qtKey)
{
    // The match is exact and takes no modifiers: Qt::Key_Return is found, while the keypad's
    // Qt::Key_Enter has no row and gives none.
    for (const auto& info : hotKeyTable())
        if (info.qtKey == qtKey)
            return info;
    return std::nullopt;
}

std::optional<HotKeyKeyInfo> HotKeyKeys::byKeySymbol(std::uint32_t keySymbol)
{
    // Letters must arrive in lower case: 0x61 finds the A key, 0x41 finds nothing.
    for (const auto& info : hotKeyTable())
        if (info.keySymbol == keySymbol)
            return info;
    return std::nullopt;
}

}
