/*
 * Supplies the product marks as vector paths that can be fitted to any rectangle. Each mark is
 * defined in its own design square, and path scales that square evenly and centres it in the
 * target. templateMark wraps the same call in a function together with the matching fill rule, for
 * users that learn the rectangle later. The fill rule belongs to the artwork: one mark needs
 * odd-even filling to keep its holes.
 */
#include "KivoDesign/KivoProductMark.h"

#include "KivoDesign/KivoLogoPieces.h"

#include <QTransform>

#include <algorithm>

namespace kivo::KivoProductMarks {

namespace {

// Cubic curves are written end point first, then the two control points.
void curveTo(QPainterPath& path, QPointF end, QPointF control1, QPointF control2)
{
    path.cubicTo(control1, control2, end);
}

QPainterPath lisko()
{
    // Two curved arrows chasing each other.
    QPainterPath path;
    path.moveTo(1.2, 7.7);
    curveTo(path, { 11.8, 2.5 }, { 1.4, 2.3 }, { 7.5, -0.3 });
    path.lineTo(11.8, 0.6);
    path.lineTo(14.9, 6.3);
    path.lineTo(8.6, 6.5);
    path.lineTo(10.2, 5.1);
    curveTo(path, { 3.9, 7.7 }, { 7.8, 3.0 }, { 4.2, 4.4 });
    path.closeSubpath();

    // The first arrow turned by half a turn about (8, 8): each point (x, y) becomes (16 - x, 16 -
    // y), as (1.2, 7.7) becomes (14.8, 8.3). Edit both together to keep the symmetry.
    path.moveTo(14.8, 8.3);
    curveTo(path, { 4.2, 13.5 }, { 14.6, 13.7 }, { 8.5, 16.3 });
    path.lineTo(4.2, 15.4);
    path.lineTo(1.1, 9.7);
    path.lineTo(7.4, 9.5);
    path.lineTo(5.8, 10.9);
    curveTo(path, { 12.1, 8.3 }, { 8.2, 13.0 }, { 11.8, 11.6 });
    path.closeSubpath();
    path.setFillRule(Qt::WindingFill);
    return path;
}

QPainterPath abaq()
{
    // A sheet with a folded corner and two slots through it.
    QPainterPath path;
    path.moveTo(3, 1);
    path.lineTo(9.5, 1);
    path.lineTo(9.5, 4.5);
    path.lineTo(13, 4.5);
    path.lineTo(13, 15);
    path.lineTo(3, 15);
    path.closeSubpath();
    // The slots lie inside the sheet, so they are crossed twice and odd-even filling leaves them
    // open.
    path.addRect(5, 6, 6, 2);
    path.addRect(5, 10, 6, 2);
    // The fold lies in the notch outside the sheet's outline, so it is counted once and stays
    // filled.
    path.moveTo(10.5, 1.5);
    path.lineTo(12.5, 3.5);
    path.lineTo(10.5, 3.5);
    path.closeSubpath();
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

QPainterPath vesk()
{
    // Viewfinder corners.
    QPainterPath path;
    path.addRect(1, 1, 5, 2);
    path.addRect(1, 3, 2, 3);
    path.addRect(1, 10, 2, 3);
    path.addRect(1, 13, 5, 2);
    path.addRect(10, 13, 5, 2);
    path.addRect(13, 10, 2, 3);
    path.moveTo(10, 1);
    path.lineTo(12, 1);
    path.lineTo(15, 4);
    path.lineTo(15, 6);
    path.lineTo(13, 6);
    path.lineTo(13, 4.8);
    path.lineTo(11.2, 3);
    path.lineTo(10, 3);
    path.closeSubpath();
    path.setFillRule(Qt::WindingFill);
    return path;
}

}

double designSize(KivoProductMark mark)
{
    // Must agree with the coordinates each mark is drawn in, since path divides by it.
    return mark == KivoProductMark::trell ? KivoLogoPieces::designSize : 16;
}

QPainterPath designPath(KivoProductMark mark)
{
    switch (mark) {
    case KivoProductMark::trell:
        return KivoLogoPieces::silhouette();
    case KivoProductMark::lisko:
        return lisko();
    case KivoProductMark::abaq:
        return abaq();
    case KivoProductMark::vesk:
        return vesk();
    }
    return {};
}

QPainterPath path(KivoProductMark mark, const QRectF& rect)
{
    double d = designSize(mark);
    double s = std::min(rect.width(), rect.height()) / d;
    // Maps the design centre onto the rectangle's centre. A 16-unit mark in a 32 x 16 rectangle at
    // the origin has scale 1 and moves right by 16 - 8 = 8.
    QTransform transform(s, 0, 0, s, rect.center().x() - s * d / 2, rect.center().y() - s * d / 2);
    QPainterPath fitted = transform.map(designPath(mark));
    // With winding fill the slots of abaq would close, because they run the same way round as the
    // sheet.
    fitted.setFillRule(mark == KivoProductMark::abaq ? Qt::OddEvenFill : Qt::WindingFill);
    return fitted;
}

TemplateMark templateMark(KivoProductMark mark)
{
    TemplateMark result;
    // Captures the mark by value, so the function can outlive this call. It builds a new path for
    // each rectangle.
    result.path = [mark](const QRectF& rect) { return path(mark, rect); };
    // Has to name the same rule that path sets, or the two ways of drawing the mark would differ.
    result.fillRule.isEOFilled = mark == KivoProductMark::abaq;
    result.fillRule.isAntialiased = true;
    return result;
}

}
