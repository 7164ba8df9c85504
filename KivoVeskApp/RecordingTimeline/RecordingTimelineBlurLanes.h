#pragma once

#include "KivoVesk/Recording/MediaTime.h"
#include "KivoVesk/VideoEdit/VideoBlurRegion.h"

#include <QtCore/QRectF>
#include <QtCore/QUuid>

#include <optional>
#include <vector>

namespace kivo {

class RecordingTimelineLayout;

// One blur region's lane below the filmstrip, in lane-area content coordinates
// (x from the track's zero, y from the top of the scrolled content).
struct RecordingTimelineBlurLane {
    static constexpr double laneHeight = 16;
    static constexpr double handleSize = 16;

    VideoBlurRegion region;
    int index = 0;
    double startX = 0;
    double endX = 0;
    QRectF bar;         // 12 high, centred in the lane, at least 2 wide
    QRectF startHandle; // 16 × 16 hit boxes
    QRectF endHandle;
    bool selected = false;
    bool active = false; // the playhead lies in the range (start included, end excluded)
};

std::vector<RecordingTimelineBlurLane> recordingBlurLanes(const RecordingTimelineLayout& layout,
    const std::optional<QUuid>& selectedBlurID, const MediaTime& playhead);

// The lanes' content height: 16 per region, never below the 28-point view.
double recordingBlurLanesContentHeight(std::size_t regionCount);

}
