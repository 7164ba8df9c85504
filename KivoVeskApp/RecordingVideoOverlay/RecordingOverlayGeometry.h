#pragma once

#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayAspect.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayHandle.h"

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>

#include <optional>

namespace kivo {

// The arithmetic the video overlay's drawing, hit testing and drags share.
// Two spaces meet here: normalized source coordinates (the source frame as the
// unit square, origin top left, y down), in which the crop and the blur
// regions are kept, and the overlay's own points, in which the picture fills
// `videoRect`. `displayedSourceRect` is the part of the source that the
// picture shows (the whole frame while cropping, else the applied crop).
// `sourceSize` is the source's pixel size, none while the review has no edit
// list yet.
struct RecordingOverlayGeometry {
    QRectF videoRect;
    QRectF displayedSourceRect { 0, 0, 1, 1 };
    std::optional<QSizeF> sourceSize;

    // A normalized rectangle in overlay points; not clamped to the picture.
    QRectF viewRect(const QRectF& normalized) const;
    // An overlay point in normalized coordinates, held to the displayed part:
    // a point beyond the picture lands on its nearest edge.
    QPointF normalizedPoint(const QPointF& viewPoint) const;

    // The width-to-height ratio a normalized rectangle needs to show the
    // aspect's ratio in source pixels; none when free or without a source.
    std::optional<double> normalizedAspect(RecordingOverlayAspect aspect) const;
    // Two source pixels each way, the smallest crop or region the overlay makes.
    QSizeF minimumNormalizedSize() const;

    // The rectangle `original` after a drag by `delta` (normalized): moved
    // inside the frame without a handle, else resized by the handle, freely or
    // keeping `aspect` about the opposite corner or edge. Stays in the frame
    // and at least the minimum size; never turns inside out.
    QRectF editedRect(std::optional<RecordingOverlayHandle> handle, std::optional<double> aspect, const QRectF& original,
        QPointF delta) const;

    // The largest rectangle of ratio `aspect` inside `draft`, within the
    // limits, centred on it and kept in the frame.
    QRectF fittedCropDraft(const QRectF& draft, double aspect) const;

    // The handle of view rectangle `rect` nearest to `point` (the earlier one of
    // equally near handles), when the point lies within 10 points of it on
    // each axis.
    static std::optional<RecordingOverlayHandle> handle(const QPointF& point, const QRectF& rect);

    // Whether a rectangle holds a point, its right and bottom edges excluded.
    static bool contains(const QRectF& rect, const QPointF& point);
};

}
