#pragma once

class QWidget;

namespace kivo::X11OverlayInput {

// An active keyboard and pointer grab for the overlay window, reporting events
// to the application's own windows as usual (owner events), so every overlay
// window keeps its own pointer events. False when another client holds either
// (nothing is kept then) or the window is not mapped yet. Off X11: true.
bool grab(QWidget* window);
void release();

}
