#pragma once

#include <QtCore/QRect>
#include <QtCore/QSizeF>

#include <optional>

namespace kivo {

// The editor window's first size and its minimum: the document's output size
// plus the two bars, at least 860 x 480 and at most 0.9 of the screen's
// available area (1296 x 810 without a screen); the limit wins.
struct VeskEditorWindowSizing {
    QSizeF size;
    QSizeF minimumSize;

    static constexpr double barsHeight = 92; // 48 top bar + 44 bottom bar
    static VeskEditorWindowSizing make(QSizeF outputSize, std::optional<QSizeF> screenAvailable);

    // Cascading: the first editor of a run starts the point at its centred
    // top-left corner; each editor goes to the point, and the point moves on
    // by one step (back to the area's corner when the next window would leave
    // `available`). The point lives for the whole run.
    static constexpr int cascadeStep = 26;
    static QPoint cascade(std::optional<QPoint>& point, const QRect& centred, const QRect& available);
};

}
