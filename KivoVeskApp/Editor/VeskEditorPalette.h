#pragma once

#include <QtGui/QPalette>

namespace kivo {

// The editor windows' widget palette in the kit's colours for the current
// appearance, so labels, fields and dialogs follow light and dark even where
// the desktop's own palette has not caught up (or a test pins it).
QPalette veskEditorPalette(const QPalette& base);

}
