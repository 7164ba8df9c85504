/*
 * Works out a new window's bounded size and its offset position; the caller keeps the cascade
 * point between calls.
 */
#include "KivoVeskApp/Editor/VeskEditorWindowSizing.h"

#include <algorithm>

namespace kivo {

VeskEditorWindowSizing VeskEditorWindowSizing::make(QSizeF outputSize, std::optional<QSizeF> screenAvailable)
{
    const QSizeF limit = screenAvailable ? *screenAvailable * 0.9 : QSizeF(1296, 810);
    VeskEditorWindowSizing sizing;
    // The limit is applied last, so an 800 x 500 screen area gives at most 720 x 450, below the
    // usual floor.
    sizing.size = QSizeF(std::min(std::max(outputSize.width(), 860.0), limit.width()),
        std::min(std::max(outputSize.height() + barsHeight, 480.0), limit.height()));
    sizing.minimumSize = QSizeF(std::min(860.0, limit.width()), std::min(480.0, limit.height()));
    return sizing;
}

QPoint VeskEditorWindowSizing::cascade(std::optional<QPoint>& point, const QRect& centred, const QRect& available)
{
    if (!point)
        point = centred.topLeft();
    QPoint place = *point;
    // QRect::right() is x + width - 1, so the + 1 lets a window that ends exactly on the edge
    // stay.
    if (!available.isEmpty()
        && (place.x() + centred.width() > available.right() + 1 || place.y() + centred.height() > available.bottom() + 1))
        place = available.topLeft();
    point = place + QPoint(cascadeStep, cascadeStep);
    return place;
}

}
