#pragma once

#include "KivoVesk/ResizeHandle.h"
#include "KivoVesk/VeskGeometryTypes.h"

#include <QtCore/QUuid>

#include <map>
#include <optional>
#include <vector>

namespace kivo {

struct Annotation;

// Selection geometry of annotations in canvas points: bounding boxes, hit tests,
// the handles of a selected rectangle, resizing by a handle and angle snapping.
// Pure arithmetic shared by the canvas, the editor model and the capture overlays.
namespace VeskGeometry {

// The box the selection outline is drawn around. Text grows by the room its outline
// and shadow take; pen strokes and shapes do not add their stroke width.
VeskRect bounds(const Annotation& annotation);

// Where the annotation's drawing can reach: `bounds` grown by the stroke's outer
// half and its joins, a glyph's ink past its box, and room for antialiasing.
// Generous on purpose: both a partial redraw's area and the renderer's skipping
// of annotations outside the clip rely on nothing being drawn outside it.
VeskRect drawnReach(const Annotation& annotation);

// Whether a click at `point` picks the annotation, `tolerance` points of slack.
// Outlined rectangles and ellipses count only near their edge, so an annotation
// underneath stays reachable through them.
bool hitTest(const Annotation& annotation, VeskPoint point, double tolerance);

// The topmost annotation under the point. Redactions only answer where nothing
// else is hit, whatever their place in the list, so a mosaic laid over an arrow
// never steals its clicks.
std::optional<QUuid> annotationID(VeskPoint point, const std::vector<Annotation>& annotations, double tolerance);

double distanceToSegment(VeskPoint point, VeskPoint a, VeskPoint b);

std::map<ResizeHandle, VeskPoint> handlePoints(const VeskRect& rect);

// The first handle (in handle order) whose square zone of half-side `tolerance`
// holds the point.
std::optional<ResizeHandle> handle(VeskPoint point, const VeskRect& rect, double tolerance);

// The rectangle after dragging one handle to `point`. Dragging past the opposite
// edge turns the rectangle over; the result is always standardized.
VeskRect resize(ResizeHandle handle, const VeskRect& rect, VeskPoint point);

// `end` turned about `start` to the nearest multiple of 45 degrees, keeping its
// distance from `start`.
VeskPoint snapAngle(VeskPoint start, VeskPoint end);

}

}
