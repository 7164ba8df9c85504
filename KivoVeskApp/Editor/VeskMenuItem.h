#pragma once

#include "PlissaCore/PlissaSymbol.h"

#include <QtCore/QString>
#include <QtCore/QRect>

#include <functional>
#include <optional>

namespace kivo {

// One entry of a bar menu; without an action it is a separator.
struct VeskMenuItem {
    QString title;
    bool checked = false;
    std::optional<PlissaSymbol> symbol;
    std::function<void()> action;
};

// Where a bar menu of height `menuHeight` opens for a control at `control`
// (screen coordinates) on a screen whose available area is `visible`: 4
// points below when it fits there, else 4 points above when it fits there,
// else on the side with more room (below on a tie). Answers the menu's
// top-left corner.
QPoint veskMenuOrigin(const QRect& control, const QRect& visible, int menuHeight);

}
