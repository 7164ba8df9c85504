#pragma once

#include "PlissaCore/PlissaSymbol.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QEvent;
class QImage;
class QPainter;

namespace kivo {

// Drawing helpers the compact controls and brand marks share. Lengths are
// points, which are the widgets' logical pixels.
namespace KivoPaint {

// The desktop's interface font at a size in points and a weight.
QFont systemFont(double pointSize, QFont::Weight weight);

QColor withOpacity(QColor color, double opacity);

// A rounded rectangle; the radius is clamped to half the shorter side.
QPainterPath roundedRect(const QRectF& rect, double radius);
QPainterPath capsule(const QRectF& rect);

// Fills a shape and strokes a 1-point border that lies inside its edge.
void fillWithInnerBorder(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& border);

// A soft drop shadow of a shape: the shape in `color`, blurred by a gaussian
// whose radius is `blurRadius` points, moved by `offset`. Drawn before the shape.
void drawShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double blurRadius, QPointF offset);

// The keyboard focus ring of a control: a 2-point band in the focus-ring
// colour just inside `shape`. Controls draw it only for keyboard focus.
void drawFocusRing(QPainter& painter, const QPainterPath& shape);

// Whether a focus reason comes from the keyboard (Tab, Backtab, a shortcut).
bool isKeyboardFocusReason(int reason);

// A symbol's bundled picture in one colour, `pixelSize` square, with its
// strokes drawn `strokeWidth` units wide (of the picture's 24) so that small
// glyphs can take a heavier weight. Null when the symbol has no picture.
QImage weightedSymbolImage(const PlissaSymbol& symbol, const QColor& color, int pixelSize, double strokeWidth);

// Whether an event means the desktop's colours may have changed, so token
// colours must be resolved again.
bool isAppearanceChange(const QEvent* event);

}

}
