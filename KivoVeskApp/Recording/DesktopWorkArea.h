#pragma once

#include <QtCore/QRect>

#include <optional>

class QWindow;

namespace kivo {

// The room a desktop that places every window itself leaves for windows on
// one monitor beside its own bars, read before any window of ours is put
// there: GNOME maximises a window to that room, wherever the user keeps the
// bars, and tells no client where the window went. A popup of a full-screen
// window (which covers the monitor from its corner) asked for at the
// monitor's corners is slid by the desktop into that room, and the desktop
// says where it put the popup. The popup never shows: the desktop answers
// before it has a picture, and it goes at once.
namespace DesktopWorkArea {
// The room in `fullScreenWindow`'s points (its monitor's), read through the
// window's own connection in a few milliseconds. None where the window is no
// Wayland one shown on the screen, or the desktop does not answer.
std::optional<QRect> read(QWindow& fullScreenWindow);
}

}
