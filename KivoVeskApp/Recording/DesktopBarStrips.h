#pragma once

#include <QtCore/QRect>
#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtGui/QImage>

#include <vector>

namespace kivo {

// The strips of a display that the desktop's bars take: the display outside
// the room the desktop leaves windows. GNOME shows its top bar over a
// full-screen window while a maximised window of ours (the veil) stands
// above it, and takes the bar away only once the veil has gone: a frame
// later, or on a busy machine over half a second later. These strips, seen
// in the still taken before any window of ours was up and in the shared
// screen's pictures, tell whether the bar came up for the veil and when it
// has gone again.
struct DesktopBarStrips {
    // The strips as fractions of the display (0 to 1), none where the room is
    // the whole display or lies outside it.
    static std::vector<QRectF> of(QSize display, const QRect& room);
    // The part of `picture` at `fractions` of it.
    static QImage partOf(const QImage& picture, const QRectF& fractions);
    // Whether two pictures of one strip show different things: more than a
    // tenth of it changed, by a step as small as a black bar over a dark
    // window makes, which a clock's digits or a scaled copy do not.
    static bool differ(const QImage& one, const QImage& other);
};

}
