#pragma once

class QWidget;

namespace kivo {

// Takes a window off the screen and puts it back at the window system's level
// only: Qt's widget stays shown. For a modal dialog running exec(), whose
// hide() would end exec() with no answer: its loop, its buttons and the
// answer the user gives once it is back are untouched; while it is away it
// blocks no other window of the app (Qt otherwise drops every key and click
// meant for the capture's overlay). On X11 the window is unmapped
// (withdrawn), on Wayland its surface loses its role; showing it again maps a
// new one, which the widget then draws. Main thread.
class PlatformWindowVisibility {
public:
    // False when the widget has no platform window (never shown).
    static bool setShown(QWidget* widget, bool shown);
    // Only whether a modal dialog blocks the app's other windows, for one
    // the user cannot see now (minimised, on another desktop) that stays
    // where it is: left blocking, the capture's overlay would hold the
    // pointer and the keyboard and take neither. Nothing for another window.
    static void setBlocking(QWidget* widget, bool blocking);
};

}
