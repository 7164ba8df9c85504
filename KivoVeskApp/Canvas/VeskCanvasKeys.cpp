/*
 * Finds a canvas key by Qt key or by virtual key code with a linear search of the header's table,
 * giving nullopt for a key without a row.
 */
#include "KivoVeskApp/Canvas/VeskCanvasKeys.h"

namespace kivo {

std::optional<VeskCanvasKey> canvasKeyForQtKey(int qtKey)
{
    for (const VeskCanvasKeyCode& row : veskCanvasKeyCodes) {
        if (int(row.qtKey) == qtKey)
            return row.key;
    }
    return std::nullopt;
}

std::optional<VeskCanvasKey> canvasKeyForVirtualKeyCode(int virtualKeyCode)
{
    // Code 48 has two rows, but both give tab, so stopping at the first is enough.
    for (const VeskCanvasKeyCode& row : veskCanvasKeyCodes) {
        if (row.virtualKeyCode == virtualKeyCode)
            return row.key;
    }
    return std::nullopt;
}

bool isArrowKey(VeskCanvasKey key)
{
    return key == VeskCanvasKey::leftArrow || key == VeskCanvasKey::rightArrow || key == VeskCanvasKey::downArrow
        || key == VeskCanvasKey::upArrow;
}

}
