#pragma once

#include <QtGui/QRegion>
#include <QtCore/QSize>

#include <functional>

class QWidget;

namespace kivo {

// A frameless window that paints rounded corners on a transparent background
// (a popup, a toast, a notice) relies on a compositor to blend what lies
// outside them. Where none runs (no owner of _NET_WM_CM_S0) the X server
// shows those pixels as they are stored: black square corners. There the
// window is cut to its rounded rectangle instead.
namespace PlissaWindowCorners {

// Whether the window system blends translucent windows; the desktop's answer
// unless a test set one.
bool composites();
// Pins the answer (tests); nullptr gives the desktop's back.
void setCompositesForTesting(std::function<bool()> answer);

// Keeps `window` cut to a rounded rectangle of `radius` while no compositor
// runs, renewed at each show and resize; leaves it whole where one does.
void keepRounded(QWidget& window, double radius);

// The pixels of a rounded rectangle of `size` and `radius`: every pixel the
// rounded shape covers at least half of.
QRegion roundedRegion(QSize size, double radius);

}

}
