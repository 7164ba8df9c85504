#pragma once

#include "KivoVeskApp/Shell/VeskShellActions.h"

class QMenu;
class QWidget;

namespace kivo {

// The tray's own plain menu: Capture Area, Open Image..., Quit. The one place
// the tray gets its menu from, so that the full status menu can take its place.
// The shortcut texts are read again each time the menu is about to show.
QMenu* buildShellTrayMenu(const VeskShellActions& actions, QWidget* parent = nullptr);

}
