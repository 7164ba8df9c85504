/*
 * Judges one key press in a fixed order: Escape cancels, a lone modifier waits, a press without
 * Ctrl, Alt or Meta is refused, and what remains is looked up in the key table. The lookup first
 * asks the X server's keyboard mapping for the key's unshifted symbol and falls back to Qt's key
 * when that yields nothing.
 */
#include "KivoInteraction/HotKeyRecording.h"

#include "KivoInteraction/HotKeyKeys.h"

#include <QtGui/QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace kivo {

namespace {

bool recordingIsModifierKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

// The unshifted symbol of an X key code in the first group of the layout.
std::optional<std::uint32_t> recordingBaseSymbol(std::uint32_t xKeyCode)
{
    // X key codes fit in eight bits, so a larger value would be cut to another key by the cast to
    // xcb_keycode_t.
    if (xKeyCode == 0 || xKeyCode > 255 || !qGuiApp)
        return std::nullopt;
    // Null when Qt does not run on X11, in which case the caller goes on with Qt's key.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return std::nullopt;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(x11->connection());
    if (!symbols)
        return std::nullopt;
    const xcb_keysym_t symbol = xcb_key_symbols_get_keysym(symbols, xcb_keycode_t(xKeyCode), 0);
    xcb_key_symbols_free(symbols);
    if (symbol == XCB_NO_SYMBOL)
        return std::nullopt;
    // Letters are kept lower case in the table.
    if (symbol >= 'A' && symbol <= 'Z')
        return symbol + ('a' - 'A');
    return symbol;
}

}

HotKeyRecording HotKeyRecording::fromKeyPress(int qtKey, int qtModifiers, std::uint32_t xKeyCode)
{
    if (qtKey == Qt::Key_Escape)
        return { Outcome::cancelled, std::nullopt };
    if (recordingIsModifierKey(qtKey))
        return { Outcome::waiting, std::nullopt };
    // Shift alone does not suffice, since Shift with a letter is ordinary typing.
    if (!(qtModifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return { Outcome::refused, std::nullopt };
    std::optional<HotKey> key;
    if (const auto symbol = recordingBaseSymbol(xKeyCode))
        if (const auto info = HotKeyKeys::byKeySymbol(*symbol))
            key = HotKey::fromQtKey(info->qtKey, qtModifiers);
    // Also reached when the layout's symbol has no row in the table, as with a Cyrillic letter.
    if (!key)
        key = HotKey::fromQtKey(qtKey, qtModifiers);
    if (!key)
        return { Outcome::refused, std::nullopt };
    return { Outcome::recorded, key };
}

}
