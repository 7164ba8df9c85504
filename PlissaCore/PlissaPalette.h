#pragma once

#include <QtGui/QColor>
#include <QtGui/QPalette>

namespace kivo {

// The surfaces a window of the kit paints itself; the rest of its palette
// (ink, bevels, accent, placeholder and tool-tip colours) is the kit's own.
struct PlissaPaletteSurfaces {
    QColor window;
    QColor base;
    QColor alternateBase;
    QColor button;
    QColor highlightedText;
};

// `base` with the kit's colours for the current appearance, so Qt's own
// controls inside a kit window follow the kit even where the desktop palette
// has not caught up (or a test pins the appearance).
QPalette plissaPalette(const QPalette& base, const PlissaPaletteSurfaces& surfaces);

}
