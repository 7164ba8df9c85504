#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtGui/QColor>

class QGlyphRun;
class QPainter;

namespace kivo::OutlinedGlyphRun {

// Draws a run's glyphs at `origin` in `textColor` with `outlineWidth` (user
// units) of `outlineColor` showing outside every glyph: what filling a
// round-joined stroke of twice that width along the glyphs' edges and then the
// glyphs over it would draw, made instead by growing the glyphs' coverage in
// device pixels (one fill of the glyphs and a dilation, rather than stroking every
// curve of every glyph and filling the much more intricate stroke).
//
// Glyphs whose box grown by the outline misses `visible` (user space; an empty
// rectangle keeps them all) are left out. The painter's transform may move,
// scale evenly and turn the text; the outline's width follows the scale.
void draw(QPainter& painter, QPointF origin, const QGlyphRun& run, const QColor& textColor,
    const QColor& outlineColor, double outlineWidth, const QRectF& visible = QRectF());

}
