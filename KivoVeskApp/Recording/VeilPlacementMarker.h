#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtGui/QImage>

#include <optional>

class QPainter;

namespace kivo {

// A short strip of saturated colours that a veil draws for a moment, so that
// the place of the veil's window can be read off a picture of the screen: a
// desktop that places every window itself tells no client where one went
// (GNOME puts a maximised window beside its bar, wherever the user keeps
// the bar, and Qt's Wayland client reports no position).
namespace VeilPlacementMarker {
// The strip's size, in points.
QSize size();
void paint(QPainter& painter, QPoint at);
// The top-left corner, among `candidates`, of the window that drew the
// strip at `at` (points within the window), read off `picture`, which shows
// `shown` (points of the screen) at its own pixel scale. None when no
// candidate place shows the strip.
std::optional<QPoint> findWindowOrigin(const QImage& picture, const QRectF& shown, QPoint at, const QRect& candidates);
}

}
