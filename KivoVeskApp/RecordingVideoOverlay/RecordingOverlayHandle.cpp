/*
 * Derives a grip's place on a rectangle and the sides it belongs to from one pair of signs, so the
 * two cannot disagree.
 */
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayHandle.h"

namespace kivo::RecordingOverlayHandles {

const std::array<RecordingOverlayHandle, 8>& allCases()
{
    using H = RecordingOverlayHandle;
    static const std::array<RecordingOverlayHandle, 8> cases { H::topLeft, H::top, H::topRight, H::left, H::right,
        H::bottomLeft, H::bottom, H::bottomRight };
    return cases;
}

QPointF unitOffset(RecordingOverlayHandle handle)
{
    switch (handle) {
    case RecordingOverlayHandle::topLeft: return { -1, -1 };
    case RecordingOverlayHandle::top: return { 0, -1 };
    case RecordingOverlayHandle::topRight: return { 1, -1 };
    case RecordingOverlayHandle::left: return { -1, 0 };
    case RecordingOverlayHandle::right: return { 1, 0 };
    case RecordingOverlayHandle::bottomLeft: return { -1, 1 };
    case RecordingOverlayHandle::bottom: return { 0, 1 };
    case RecordingOverlayHandle::bottomRight: return { 1, 1 };
    }
    return { 0, 0 };
}

QPointF point(RecordingOverlayHandle handle, const QRectF& rect)
{
    const QPointF unit = unitOffset(handle);
    // Half the size times the sign leads from the centre to the border: a rectangle at (10, 20)
    // sized 100 x 40 has its centre at (60, 40), so topRight lands on (110, 20).
    return { rect.center().x() + unit.x() * rect.width() / 2, rect.center().y() + unit.y() * rect.height() / 2 };
}

// A corner passes one test per axis; top and bottom are on neither the left nor the right side.
bool isLeftSide(RecordingOverlayHandle handle) { return unitOffset(handle).x() < 0; }
bool isRightSide(RecordingOverlayHandle handle) { return unitOffset(handle).x() > 0; }
bool isTopRow(RecordingOverlayHandle handle) { return unitOffset(handle).y() < 0; }
bool isBottomRow(RecordingOverlayHandle handle) { return unitOffset(handle).y() > 0; }

}
