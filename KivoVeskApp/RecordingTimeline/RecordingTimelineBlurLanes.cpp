/*
 * Lays out one lane per blur region, in edit list order, stacked by index and placed horizontally
 * by the region's times. The results serve both painting and the accessible elements.
 */
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineBlurLanes.h"

#include "KivoVesk/VideoEdit/VideoEditList.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineLayout.h"

#include <algorithm>

namespace kivo {

std::vector<RecordingTimelineBlurLane> recordingBlurLanes(const RecordingTimelineLayout& layout,
    const std::optional<QUuid>& selectedBlurID, const MediaTime& playhead)
{
    const double width = layout.width();
    std::vector<RecordingTimelineBlurLane> lanes;
    const auto& blurs = layout.edit().blurs();
    for (std::size_t i = 0; i < blurs.size(); ++i) {
        RecordingTimelineBlurLane lane;
        lane.region = blurs[i];
        lane.index = static_cast<int>(i);
        const double top = RecordingTimelineBlurLane::laneHeight * lane.index;
        lane.startX = layout.xPosition(lane.region.timeRange.start);
        lane.endX = layout.xPosition(lane.region.timeRange.end());
        // A very short region still gets a bar 2 wide.
        lane.bar = QRectF(lane.startX, top + 2, std::max(lane.endX - lane.startX, 2.0), 12);
        // The start box stays on the lane; the end box begins at least one box
        // further, so the two never overlap, and ends at the lane's end at most.
        const double sx = std::min(std::max(width - 32, 0.0), std::max(lane.startX - 5, 0.0));
        // With width 300 and a region from x 100 to 104, the boxes start at 95 and 111. For 295 to
        // 298 they start at 268 and 284, the last ending exactly at 300.
        const double ex = std::max(sx + 16, std::min(width - 16, lane.endX - 11));
        lane.startHandle = QRectF(sx, top, 16, 16);
        lane.endHandle = QRectF(ex, top, 16, 16);
        // Without a selected id no lane is selected.
        lane.selected = selectedBlurID && *selectedBlurID == lane.region.id;
        lane.active = lane.region.timeRange.start <= playhead && playhead < lane.region.timeRange.end();
        lanes.push_back(lane);
    }
    return lanes;
}

double recordingBlurLanesContentHeight(std::size_t regionCount)
{
    return std::max(RecordingTimelineBlurLane::laneHeight * static_cast<double>(regionCount), 28.0);
}

}
