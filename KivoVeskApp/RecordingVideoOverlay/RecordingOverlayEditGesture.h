#pragma once

#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayHandle.h"

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QUuid>

#include <optional>
#include <variant>

namespace kivo {

// The drag in progress over the video: what it edits, that rectangle as the
// press found it (normalized; empty when drawing) and the normalized point of
// the press. Every step of the drag starts again from these.
struct RecordingOverlayEditGesture {
    // Moves the crop draft (no handle) or resizes it by a handle.
    struct Crop {
        std::optional<RecordingOverlayHandle> handle;
        bool operator==(const Crop&) const = default;
    };
    // Moves the blur region with this id (no handle) or resizes it.
    struct Blur {
        QUuid id;
        std::optional<RecordingOverlayHandle> handle;
        bool operator==(const Blur&) const = default;
    };
    // Draws a new blur region.
    struct Draw {
        bool operator==(const Draw&) const = default;
    };
    using Target = std::variant<Crop, Blur, Draw>;

    Target target;
    QRectF original;
    QPointF start;

    bool operator==(const RecordingOverlayEditGesture& other) const
    {
        return target == other.target && original == other.original && start == other.start;
    }
};

}
