#pragma once

#include <QtGui/QFont>
#include <QtCore/QString>

namespace kivo {

// The width of a text set in the system font of `size` points and `weight`,
// rounded up to a whole point. The bars lay themselves out from these sums
// rather than by measuring widgets, so a layout pass stays arithmetic.
double measuredTextWidth(const QString& text, double size, QFont::Weight weight);

// The system font of `size` points and `weight`.
QFont barFont(double size, QFont::Weight weight);

}
