#pragma once

#include "KivoVeskApp/CaptureFlow/VeskCaptureSelection.h"

#include <QtCore/QRectF>

#include <cstdint>
#include <optional>

namespace kivo {

// What a recording takes: a whole display, an area of one (AppKit global
// points), or a window.
struct VeskRecordingTarget {
    enum class Kind { display, area, window };
    Kind kind = Kind::display;
    std::uint32_t id = 0; // display or window
    QRectF appKitRect; // area only
    bool operator==(const VeskRecordingTarget&) const = default;
};

// The result of one overlay presentation: a capture selection, or (for the
// recording flow's presentation) a recording target.
struct VeskOverlayOutcome {
    std::optional<VeskCaptureSelection> capture;
    std::optional<VeskRecordingTarget> recording;
};

}
