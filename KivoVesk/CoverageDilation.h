#pragma once

#include <QtGui/QImage>

namespace kivo::CoverageDilation {

// Grows the shape an 8-bit coverage plane (Format_Alpha8, 255 = fully inside)
// shows by `radius` pixels in every direction: the coverage of the shape swept by
// a disc of that radius, which is what filling a shape and a round-joined stroke
// of twice the radius along its edge covers together.
//
// Each partly covered pixel is read as an edge that far inside it (a coverage of
// a half puts the edge through its centre), so a pixel at distance d from a pixel
// of coverage c is covered c + radius - d by it; the result takes the most any
// pixel gives. Straight edges along the grid come out exact and curves within a
// few levels. Only pixels on the shape's edge spread their coverage: a pixel
// inside is always outdone by its neighbour nearer to wherever it could reach.
//
// The plane keeps its size: whatever would grow past its edges is cut off, so the
// caller leaves room for the radius.
QImage dilated(const QImage& coverage, double radius);

}
