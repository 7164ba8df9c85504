#pragma once

#include <QtGui/QFont>
#include <QtCore/QString>

namespace kivo {

// The bars' sizes are the design's points: one point is one pixel at scale 1
// (the device pixel ratio does the rest), not Qt's 1/72 inch, which would make
// a 12 at 96 dpi 16 pixels tall.

// The width of a text set in the system font of `size` pixels and `weight`,
// rounded up to a whole pixel. The bars lay themselves out from these sums
// rather than by measuring widgets, so a layout pass stays arithmetic.
double measuredTextWidth(const QString& text, double size, QFont::Weight weight);

// The system font of `size` pixels and `weight`.
QFont barFont(double size, QFont::Weight weight);

}
