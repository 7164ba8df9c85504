/*
 * Places a menu by comparing its height with the free room below and above the control, keeping
 * their left edges aligned.
 */
#include "KivoVeskApp/Editor/VeskMenuItem.h"

namespace kivo {

QPoint veskMenuOrigin(const QRect& control, const QRect& visible, int menuHeight)
{
    // QRect::bottom() would be one less than this edge.
    const int bottom = control.y() + control.height();
    const int visibleBottom = visible.y() + visible.height();
    const int roomBelow = visibleBottom - bottom - 4;
    const int roomAbove = control.y() - visible.y() - 4;
    const QPoint below(control.x(), bottom + 4);
    const QPoint above(control.x(), control.y() - 4 - menuHeight);
    if (menuHeight <= roomBelow)
        return below;
    if (menuHeight <= roomAbove)
        return above;
    return roomAbove <= roomBelow ? below : above;
}

}
