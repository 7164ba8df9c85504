#include "PlissaCore/DogEar.h"

#include "PlissaCore/DogEarShape.h"
#include "PlissaCore/PlissaChrome.h"

#include <QPainter>
#include <QTransform>

namespace kivo::DogEar {

namespace {

QTransform mirrorAbout(const QRectF& rect)
{
    // Scale (-1, 1) about the centre of rect.
    const double cx = rect.center().x();
    return QTransform(-1, 0, 0, 1, 2 * cx, 0);
}

// The fold's colour: coral darkened by 15 L*, the same in both appearances.
const PlissaColor& foldShade()
{
    static const PlissaColor shade(PlissaChrome::coral().light().adjusted(-15, 1, 0),
        PlissaChrome::coral().dark().adjusted(-15, 1, 0));
    return shade;
}

QPolygonF foldPolygon(const QRectF& rect, double size, Qt::LayoutDirection direction, bool shade)
{
    // The fold square sits at the top-trailing corner and keeps its full size
    // even when the outline's cut is clamped to a small view.
    const QRectF square(rect.right() - size, rect.top(), size, size);
    QPolygonF polygon;
    const QPointF o = square.topLeft();
    if (shade)
        polygon << o << o + QPointF(0.5 * size, size) << o + QPointF(size, size);
    else
        polygon << o << o + QPointF(0, size) << o + QPointF(size, size);
    if (direction == Qt::RightToLeft) {
        // Mirrored about the square's own centre, then placed at the leading corner.
        polygon = mirrorAbout(square).map(polygon);
        polygon.translate(-(rect.width() - size), 0);
    }
    return polygon;
}

}

QPainterPath clipPath(const QRectF& rect, double size, double cornerRadius, Qt::LayoutDirection direction)
{
    QPainterPath path = DogEarShape(size, cornerRadius).path(rect);
    path.setFillRule(Qt::WindingFill);
    if (direction == Qt::RightToLeft)
        path = mirrorAbout(rect).map(path);
    return path;
}

QPolygonF flap(const QRectF& rect, double size, Qt::LayoutDirection direction)
{
    return foldPolygon(rect, size, direction, false);
}

QPolygonF flapShade(const QRectF& rect, double size, Qt::LayoutDirection direction)
{
    return foldPolygon(rect, size, direction, true);
}

void paintFold(QPainter& painter, const QRectF& rect, double size, Qt::LayoutDirection direction)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PlissaChrome::coral().color());
    painter.drawPolygon(flap(rect, size, direction));
    painter.setBrush(foldShade().color());
    painter.drawPolygon(flapShade(rect, size, direction));
    painter.restore();
}

}
