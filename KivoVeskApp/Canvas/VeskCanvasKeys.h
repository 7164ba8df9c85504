#pragma once

#include <QtCore/qnamespace.h>

#include <array>
#include <optional>

namespace kivo {

// The keys the canvas answers outside its Command-key equivalents.
enum class VeskCanvasKey {
    escape,
    returnKey,
    keypadEnter,
    deleteBackward,
    deleteForward,
    tab,
    leftArrow,
    rightArrow,
    downArrow,
    upArrow,
};

// One row of the key table: the virtual key code that stored shortcuts and
// the sibling apps use for the key, and the Qt key that stands for it here.
struct VeskCanvasKeyCode {
    VeskCanvasKey key;
    int virtualKeyCode;
    Qt::Key qtKey;
};

// Shift-Tab arrives from Qt as its own key (Backtab); both rows are Tab.
inline constexpr std::array<VeskCanvasKeyCode, 11> veskCanvasKeyCodes { {
    { VeskCanvasKey::escape, 53, Qt::Key_Escape },
    { VeskCanvasKey::returnKey, 36, Qt::Key_Return },
    { VeskCanvasKey::keypadEnter, 76, Qt::Key_Enter },
    { VeskCanvasKey::deleteBackward, 51, Qt::Key_Backspace },
    { VeskCanvasKey::deleteForward, 117, Qt::Key_Delete },
    { VeskCanvasKey::tab, 48, Qt::Key_Tab },
    { VeskCanvasKey::tab, 48, Qt::Key_Backtab },
    { VeskCanvasKey::leftArrow, 123, Qt::Key_Left },
    { VeskCanvasKey::rightArrow, 124, Qt::Key_Right },
    { VeskCanvasKey::downArrow, 125, Qt::Key_Down },
    { VeskCanvasKey::upArrow, 126, Qt::Key_Up },
} };

std::optional<VeskCanvasKey> canvasKeyForQtKey(int qtKey);
std::optional<VeskCanvasKey> canvasKeyForVirtualKeyCode(int virtualKeyCode);
bool isArrowKey(VeskCanvasKey key);

}
