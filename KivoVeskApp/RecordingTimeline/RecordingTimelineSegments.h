#pragma once

#include "KivoVesk/Recording/MediaTime.h"

#include <QtCore/QLineF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>

#include <optional>
#include <vector>

namespace kivo {

class RecordingTimelineLayout;

// One segment of the edit list as a block over the filmstrip (row coordinates:
// x from the track's zero, y from the filmstrip's top).
struct RecordingTimelineSegmentSlot {
    MediaTimeRange range;
    QRectF rect;
    bool removed = false;
    bool selected = false; // only ever true for a kept segment: removed wins
};

// The blocks, dims, markers and frame that the filmstrip row lays over its tiles.
struct RecordingTimelineFilmstripOverlay {
    std::vector<RecordingTimelineSegmentSlot> segments;
    QRectF leadingDim;
    QRectF trailingDim;
    std::vector<QRectF> splitMarkers;
    QRectF trimFrame;
};

RecordingTimelineFilmstripOverlay recordingFilmstripOverlay(const RecordingTimelineLayout& layout,
    const std::optional<MediaTimeRange>& selectedSegment);

// The hatching of a removed block: 45° lines rising to the right, 9 points apart,
// covering a block of this size (y downwards).
std::vector<QLineF> removedSegmentHatchLines(const QSizeF& size);

}
