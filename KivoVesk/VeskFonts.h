#pragma once

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QGlyphRun>
#include <QtGui/QPainterPath>
#include <QtGui/QPaintDevice>
#include <QtGui/QRawFont>

class QPainter;

namespace kivo {

// The two faces the document's text is drawn in. "Helvetica" becomes a
// metric-compatible face: Liberation Sans where installed (same advances and line
// height), else whatever fontconfig matches for the name (Nimbus Sans). Emoji come from Noto Color Emoji, named explicitly: left to
// fontconfig's fallback, emoji land in a monochrome face.
//
// Sizes are in points at one pixel per point: fonts are made for a 72 dpi device,
// so a size of 18 lays out 18 units high whatever the screen's resolution.
namespace VeskFonts {

// Text in "Helvetica" with emoji falling back to the colour emoji face.
QFont text(double pointSize);
// The colour emoji face first, "Helvetica" for anything it lacks.
QFont emoji(double pointSize);
// The family "Helvetica" resolves to.
QString helveticaFamily();
inline constexpr const char* emojiFamily = "Noto Color Emoji";
// A paint device of 72 dpi for text layouts, so points are layout units.
QPaintDevice* pointDevice();
// Whether the face draws its glyphs as colour images (emoji). Such glyphs have no
// outline, and asking Qt for one spoils its cached image of the glyph, which then
// draws as nothing: measure them by their box instead.
bool isColorFont(const QRawFont& font);
// The outline of a run's glyphs at `origin`, leaving out glyphs whose box misses
// `visible` (user space; an empty rectangle keeps them all).
QPainterPath glyphOutline(const QGlyphRun& run, QPointF origin, const QRectF& visible = QRectF());
// Draws a run in `color`: outline glyphs are filled as paths, colour glyphs drawn
// as their images. Qt's own glyph drawing caches rasterised glyphs, and the same
// text then comes out a little differently depending on what was drawn before and
// on which thread; paths give the same pixels every time.
void drawGlyphRun(QPainter& painter, QPointF origin, const QGlyphRun& run, const QColor& color);

}

}
