/*
 * Draws a tinted, rounded tile with a folded corner and a symbol in its middle. The measurements
 * come from forSize(), the colours from TileTints, and the static paint() puts them together on
 * whatever painter it is given. The widget only keeps symbol, tint and size, and its paintEvent()
 * passes them to paint(), so a tile looks the same inside a widget and in a list row.
 */
#include "PlissaCore/FoldedTile.h"

#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaSymbolImage.h"

#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace kivo {

FoldedTileGeometry FoldedTileGeometry::forSize(double s)
{
    FoldedTileGeometry geometry;
    geometry.size = s;
    geometry.cornerRadius = 0.225 * s;
    // The fold is laid out on a grid of 56 units. At s = 56 the leg is 13 and the flap has its
    // corners at (43, 0), (56, 13) and (43, 13); the highlight starts from the same 43.
    geometry.foldLeg = s * 13.0 / 56.0;
    geometry.glyphPointSize = 0.6 * s;
    const double f = geometry.foldLeg;
    geometry.flap << QPointF(s - f, 0) << QPointF(s, f) << QPointF(s - f, f);
    const double u = s / 56.0;
    QPainterPath highlight;
    highlight.moveTo(43 * u, 0);
    highlight.lineTo(s, 13 * u);
    highlight.lineTo(s, 12.6 * u);
    // The control point is the tile's square corner, which bows the curve away from the fold's
    // diagonal.
    highlight.quadTo(s, 0, 43 * u, 0);
    highlight.closeSubpath();
    geometry.highlight = highlight;
    return geometry;
}

FoldedTile::FoldedTile(const PlissaSymbol& symbol, TileTint tint, double size, QWidget* parent)
    : QWidget(parent)
    , m_symbolName(symbol.symbolName)
    , m_tint(tint)
    , m_size(size)
{
    // Widget sizes are whole numbers, so a 27.5 tile gets a 28 by 28 widget and is still drawn at
    // 27.5.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    // Decorative: the row around the tile carries the name.
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

void FoldedTile::setSymbol(const PlissaSymbol& symbol)
{
    if (m_symbolName == symbol.symbolName)
        return;
    m_symbolName = symbol.symbolName;
    update();
}

void FoldedTile::setTint(TileTint tint)
{
    if (m_tint == tint)
        return;
    m_tint = tint;
    update();
}

QSize FoldedTile::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return { side, side };
}

void FoldedTile::paint(QPainter& painter, const QPointF& origin, double s, const std::string& symbolName,
    TileTint tint, bool increasedContrast)
{
    if (s <= 0)
        return;
    const FoldedTileGeometry geometry = FoldedTileGeometry::forSize(s);
    painter.save();
    painter.translate(origin);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);

    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, s, s), geometry.cornerRadius, geometry.cornerRadius);
    // The fill below is a plain square and the highlight reaches towards the corner; this clip
    // gives both the rounded outline.
    painter.setClipPath(outline);

    painter.fillRect(QRectF(0, 0, s, s), TileTints::baseRGB(tint).color());
    painter.setBrush(TileTints::foldRGB(tint).color());
    painter.drawPolygon(geometry.flap);
    painter.setBrush(TileTints::highlightRGB(tint).color());
    painter.drawPath(geometry.highlight);

    // The glyph box is the symbol's point size, centred in the tile.
    const double glyph = geometry.glyphPointSize;
    // The symbol is rendered in device pixels to stay sharp: a 40-unit tile has a 24-unit glyph,
    // which at ratio 2 is a 48-pixel image drawn into 24 units.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage image = PlissaSymbolImage::tintedImage(PlissaSymbol(symbolName), TileTints::glyphRGB(tint).color(),
        int(std::ceil(glyph * ratio)));
    if (!image.isNull())
        painter.drawImage(QRectF((s - glyph) / 2, (s - glyph) / 2, glyph, glyph), image);

    painter.setClipping(false);
    if (increasedContrast) {
        QPen pen(PlissaChrome::separator(), 0.5);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The inset of 0.25 is half the pen's width, so the line's outer edge falls on the tile's
        // edge.
        painter.drawRoundedRect(QRectF(0.25, 0.25, s - 0.5, s - 0.5), geometry.cornerRadius - 0.25,
            geometry.cornerRadius - 0.25);
    }
    painter.restore();
}

void FoldedTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QPointF(0, 0), m_size, m_symbolName, m_tint, PlissaAppearance::increasedContrast());
}

}
