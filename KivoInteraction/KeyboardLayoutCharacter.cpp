#include "KivoInteraction/HotKeyKeys.h"
#include "KivoInteraction/MenuKeyEquivalent.h"

#include <QtGui/QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace kivo {

namespace {

// The UTF-32 character of an X key symbol: Latin-1 symbols are their own code
// points, Unicode symbols carry it above 0x1000000; every other symbol (dead
// keys, function keys, the legacy tables) types no single character here.
std::optional<char32_t> keySymbolCharacter(std::uint32_t symbol)
{
    if ((symbol >= 0x20 && symbol <= 0x7e) || (symbol >= 0xa0 && symbol <= 0xff))
        return static_cast<char32_t>(symbol);
    if (symbol >= 0x1000100 && symbol <= 0x110ffff)
        return static_cast<char32_t>(symbol - 0x1000000);
    return std::nullopt;
}

std::optional<std::u16string> unitText(std::optional<char32_t> character)
{
    if (!character)
        return std::nullopt;
    const QString text = QString::fromUcs4(&*character, 1);
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// The key symbol the layout puts on the key that carries the US symbol.
std::optional<std::uint32_t> layoutSymbol(xcb_connection_t* connection, std::uint32_t usSymbol)
{
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    if (!symbols)
        return std::nullopt;
    std::optional<std::uint32_t> result;
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, usSymbol)) {
        if (codes[0] != XCB_NO_SYMBOL)
            result = xcb_key_symbols_get_keysym(symbols, codes[0], 0);
        std::free(codes);
    }
    xcb_key_symbols_free(symbols);
    return result;
}

}

std::optional<std::u16string> keyboardLayoutCharacter(std::uint32_t keyCode)
{
    if (keyCode >= 128)
        return std::nullopt;
    const auto info = HotKeyKeys::byKeyCode(keyCode);
    if (!info || info->keySymbol == 0)
        return std::nullopt;
    xcb_connection_t* connection = nullptr;
    if (qGuiApp)
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            connection = x11->connection();
    if (!connection)
        return unitText(keySymbolCharacter(info->keySymbol));
    const auto symbol = layoutSymbol(connection, info->keySymbol);
    if (!symbol || *symbol == 0)
        return std::nullopt;
    return unitText(keySymbolCharacter(*symbol));
}

}
