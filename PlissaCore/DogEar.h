#pragma once

#include <QPainterPath>
#include <QRectF>
#include <Qt>

class QPainter;

namespace kivo {

// The folded corner applied to any drawing: clip to the dog-ear outline
// and lay the coral flap with its shade over the cut. The flap keeps its full
// size x size square even where the outline clamps the cut.
namespace DogEar {

// The clip outline, mirrored horizontally about the rect's centre for RTL.
QPainterPath clipPath(const QRectF& rect, double size, double cornerRadius, Qt::LayoutDirection direction);

// The flap triangle and its shade, in rect's coordinates, at the top-trailing corner.
QPolygonF flap(const QRectF& rect, double size, Qt::LayoutDirection direction);
QPolygonF flapShade(const QRectF& rect, double size, Qt::LayoutDirection direction);

// Paints the flap (coral) and its shade over whatever was drawn in rect.
void paintFold(QPainter& painter, const QRectF& rect, double size, Qt::LayoutDirection direction);

}

}
