/*
 * Computes the rectangles drawn over the filmstrip from a layout and its edit list, and the hatch
 * lines for removed blocks. Everything is plain geometry placed by the layout's time mapping, so
 * it has to be computed again when the edit, width or selection changes.
 */
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineSegments.h"

#include "KivoVesk/VideoEdit/VideoEditList.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineLayout.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// Only NaN is replaced, which is what 0 / 0 gives for a zero-length source.
double segmentsFinitePositive(double value, double fallback)
{
    return std::isnan(value) ? fallback : value;
}

}

RecordingTimelineFilmstripOverlay recordingFilmstripOverlay(const RecordingTimelineLayout& layout,
    const std::optional<MediaTimeRange>& selectedSegment)
{
    const VideoEditList& edit = layout.edit();
    const double width = layout.width();
    const double height = RecordingTimelineLayout::filmstripHeight;
    RecordingTimelineFilmstripOverlay overlay;
    for (const MediaTimeRange& range : edit.segments()) {
        RecordingTimelineSegmentSlot slot;
        slot.range = range;
        const double seconds = timelineSeconds(range.duration);
        // At least one point wide, so that a very short segment keeps a visible block.
        const double blockWidth = std::max(segmentsFinitePositive(width * seconds / layout.duration(), 1), 1.0);
        slot.rect = QRectF(layout.xPosition(range.start), 0, blockWidth, height);
        slot.removed = edit.isRemoved(range);
        slot.selected = !slot.removed && selectedSegment && *selectedSegment == range;
        overlay.segments.push_back(slot);
    }
    overlay.leadingDim = QRectF(0, 0, layout.inX(), height);
    overlay.trailingDim = QRectF(layout.outX(), 0, std::max(segmentsFinitePositive(width - layout.outX(), 0), 0.0), height);
    for (const MediaTime& split : edit.splitPoints())
        overlay.splitMarkers.emplace_back(layout.xPosition(split) - 1, 0, 2, height);
    overlay.trimFrame = QRectF(layout.inX(), 0, std::max(segmentsFinitePositive(layout.outX() - layout.inX(), 1), 1.0), height);
    return overlay;
}

std::vector<QLineF> removedSegmentHatchLines(const QSizeF& size)
{
    const double w = size.width();
    const double h = size.height();
    std::vector<QLineF> lines;
    for (int i = 0;; ++i) {
        // Starting one height left of the block lets the lines reach its left edge. They run past
        // the sides, so drawing needs a clip.
        const double x = -h + 9.0 * i;
        if (x > w)
            break;
        lines.emplace_back(x, h, x + h, 0);
    }
    return lines;
}

}
