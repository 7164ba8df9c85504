/*
 * Draws one annotation according to the alternative its payload holds, and measures the ink box of
 * a one-line label. Emoji and counter numbers are laid out through VeskLabelLayouts and centred by
 * their ink, while text annotations go on to drawText. drawAnnotation sets the pen, brush and
 * antialiasing once between a save and a restore, so a branch only has to add its own shape and
 * the caller's painter state comes back afterwards.
 */
#include "KivoVesk/VeskRenderer.h"

#include "KivoVesk/ArrowGeometry.h"
#include "KivoVesk/VeskDrawContext.h"
#include "KivoVesk/VeskFonts.h"
#include "KivoVesk/VeskGeometry.h"
#include "KivoVesk/VeskLabelLayouts.h"

#include <QtGui/QGlyphRun>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kivo::VeskRenderer {

namespace {

void drawSingleLine(const VeskLabelLayout& line, QPointF origin, const QColor& color, QPainter& painter)
{
    for (const QGlyphRun& run : line.runs)
        VeskFonts::drawGlyphRun(painter, origin, run, color);
}

// Draws `text` with its ink box centred in `box`, clipped to the box.
void drawCentredLabel(const QString& text, const QFont& font, const QColor& color, const VeskRect& box,
    VeskDrawContext& context)
{
    const std::shared_ptr<const VeskLabelLayout> line = VeskLabelLayouts::get(text, font);
    context.save();
    context.clipToRect(box.toQRectF());
    const QRectF& ink = line->inkBox;
    // Subtracting the ink's left and top cancels its offset from the layout's corner. For a box at
    // x 10, 40 wide, with ink from 2 to 22, the origin is 10 + (40 - 20) / 2 - 2 = 18, and the ink
    // spans 20 to 40.
    const QPointF origin(box.minX() + (box.width() - ink.width()) / 2 - ink.left(),
        box.minY() + (box.height() - ink.height()) / 2 - ink.top());
    drawSingleLine(*line, origin, color, context.painter());
    context.restore();
}

void drawRoundedRect(const VeskRect& rect, double lineWidth, bool filled, const QColor& color, QPainter& painter)
{
    const VeskRect r = rect.standardized();
    // The corner radius follows the line width between 4 and 6: a width of 2 gives 4, a width of
    // 10 gives 6. NaN has no order for the clamp to work with, so it is replaced first.
    const double clamped = std::isnan(lineWidth) ? 4.0 : std::clamp(lineWidth, 4.0, 6.0);
    // A small rectangle takes half its shorter side instead, so 20 × 6 gets a radius of 3.
    const double radius = std::min(clamped, std::min(r.width(), r.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(r.toQRectF(), radius, radius);
    if (filled)
        painter.fillPath(path, color);
    else
        painter.strokePath(path, painter.pen());
}

}

VeskRect glyphBounds(const QString& text, bool emoji, double size)
{
    // NaN is tested first because std::max(NaN, 1.0) would return the NaN.
    const double points = std::isnan(size) ? 1.0 : std::max(size, 1.0);
    const std::shared_ptr<const VeskLabelLayout> line =
        VeskLabelLayouts::get(text, emoji ? VeskFonts::emoji(points) : VeskFonts::text(points));
    if (line->inkBox.isNull())
        return VeskRect(0, 0, 0, 0);
    // The layout measures from its top; moving up by the ascent puts the baseline at 0. Ink from 3
    // to 12 with an ascent of 10 becomes -7 to 2.
    return VeskRect::fromQRectF(line->inkBox.translated(0, -line->ascent));
}

void drawAnnotation(const Annotation& annotation, int counterNumber, VeskDrawContext& context)
{
    const VeskStyle& style = annotation.style;
    const QColor color = style.color.cgColor();
    const double lineWidth = style.lineWidth;

    context.save();
    QPainter& painter = context.painter();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(color);
    // std::fmax also turns a NaN width into 0.5, and the floor keeps a width of 0 from becoming
    // Qt's cosmetic pen, which ignores the scale.
    pen.setWidthF(std::fmax(lineWidth, 0.5));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    const auto& payload = annotation.kind.payload();
    if (auto* arrow = std::get_if<AnnotationKind::Arrow>(&payload)) {
        // Filled, never stroked: the outline already has the line's width.
        painter.fillPath(ArrowGeometry::path(arrow->from, arrow->to, lineWidth), color);
    } else if (auto* line = std::get_if<AnnotationKind::Line>(&payload)) {
        // The round caps carry the ink half a line width past both end points.
        painter.drawLine(line->from.toQPointF(), line->to.toQPointF());
    } else if (auto* shape = std::get_if<AnnotationKind::Shape>(&payload)) {
        switch (shape->variant) {
        case ShapeVariant::ellipse:
            painter.drawEllipse(shape->rect.standardized().toQRectF());
            break;
        case ShapeVariant::rect:
            drawRoundedRect(shape->rect, lineWidth, false, color, painter);
            break;
        case ShapeVariant::filledRect:
            drawRoundedRect(shape->rect, lineWidth, true, color, painter);
            break;
        }
    } else if (auto* text = std::get_if<AnnotationKind::Text>(&payload)) {
        drawText(text->content, style, context);
    } else if (auto* emoji = std::get_if<AnnotationKind::Emoji>(&payload)) {
        const VeskRect r = emoji->rect.standardized();
        if (r.width() > 0 && r.height() > 0) {
            // The glyph takes 80% of the shorter side: a 50 × 30 box gives 24 points.
            const double size = 0.8 * std::min(r.width(), r.height());
            drawCentredLabel(emoji->emoji, VeskFonts::emoji(std::max(size, 1.0)), color, r, context);
        }
    } else if (std::get_if<AnnotationKind::Counter>(&payload)) {
        const VeskRect disc = VeskGeometry::bounds(annotation);
        QPainterPath circle;
        circle.addEllipse(disc.toQRectF());
        painter.fillPath(circle, color);
        if (disc.width() > 0 && disc.height() > 0) {
            const double size = std::isnan(style.fontSize) ? 1.0 : std::max(style.fontSize, 1.0);
            // The number is white whatever the style's colour, and a font too large for the disc
            // is cut at the disc's bounding box.
            drawCentredLabel(QString::number(counterNumber), VeskFonts::text(size), QColor(255, 255, 255), disc,
                context);
        }
    } else if (auto* stroke = std::get_if<AnnotationKind::Pen>(&payload)) {
        const auto& points = stroke->points;
        if (points.size() == 1) {
            // A dot as wide as the stroke; a width of 0 leaves nothing to see.
            if (lineWidth > 0) {
                QPainterPath dot;
                // The dot uses the raw width, not the pen's floor of 0.5: width 4 at x 10 fills 8
                // to 12.
                dot.addEllipse(QRectF(points[0].x - lineWidth / 2, points[0].y - lineWidth / 2, lineWidth, lineWidth));
                painter.fillPath(dot, color);
            }
        } else if (points.size() > 1) {
            QPolygonF polyline;
            polyline.reserve(qsizetype(points.size()));
            for (const VeskPoint& p : points)
                polyline.append(p.toQPointF());
            painter.drawPolyline(polyline);
        }
    }
    // Redactions: drawn by the document drawing, below everything else.
    context.restore();
}

}
