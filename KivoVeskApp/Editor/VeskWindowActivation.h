#pragma once

class QWidget;

namespace kivo {

// Brings an editor window to the front with the keyboard. On X11 raising and
// Qt's own activation request are not enough: Qt asks as an application,
// with the time of the last event it saw, and a window manager that prevents
// focus stealing (openbox) refuses a window that opens after the user's
// global shortcut went to our root-window grab, not to a window of ours. The
// window opened in answer to the user, so it asks as desktop tools do for a
// direct user action: _NET_ACTIVE_WINDOW with source indication 2 and the
// time of the hot-key press (the last one, else "current time").
namespace VeskWindowActivation {

void present(QWidget& window);

}

}
