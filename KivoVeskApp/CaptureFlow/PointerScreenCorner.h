#pragma once

#include <QtCore/QPoint>
#include <QtCore/QSize>

namespace kivo {

// Where a small panel of this size goes at the top right of the usable area of
// the screen under the pointer, inset from both edges (the primary screen when
// no screen is under it; 1000 x 800 at the origin without any screen).
QPoint pointerScreenTopRight(QSize size, int inset = 16);

}
