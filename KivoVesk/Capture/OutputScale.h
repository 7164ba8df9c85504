#pragma once

#include <QtCore/QSize>

namespace kivo {

// The pixels per point of one output. Qt 6.4 on Wayland knows whole scales
// only: under GNOME's fractional scaling it reports 2 for a monitor at 1.25
// (1280 pixels shown as 1024 points), so the output's own pixels, read
// against its logical size, decide where they are known. Pixels that do not
// fit the logical size's shape (another output's, a rotation not followed)
// are not trusted, and Qt's ratio stays.
double outputScale(double qtRatio, QSize logicalSize, QSize pixels);

}
