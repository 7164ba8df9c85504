#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>

#include <array>

namespace kivo {

// A grip of a crop or blur rectangle in the video overlay: the four corners and
// the four edge midpoints, in the order in which hit testing prefers them.
enum class RecordingOverlayHandle : unsigned char { topLeft, top, topRight, left, right, bottomLeft, bottom, bottomRight };

namespace RecordingOverlayHandles {

// Every handle in declaration order.
const std::array<RecordingOverlayHandle, 8>& allCases();

// The handle's offset from a rectangle's centre in half sizes (-1, 0 or 1 per
// axis); it is also the direction in which the handle grows the rectangle.
QPointF unitOffset(RecordingOverlayHandle handle);

// Where the handle sits on a rectangle.
QPointF point(RecordingOverlayHandle handle, const QRectF& rect);

bool isLeftSide(RecordingOverlayHandle handle);
bool isRightSide(RecordingOverlayHandle handle);
bool isTopRow(RecordingOverlayHandle handle);
bool isBottomRow(RecordingOverlayHandle handle);

}

}
