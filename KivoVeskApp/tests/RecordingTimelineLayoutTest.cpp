// The trim timeline's geometry on real edit lists: ruler, handles, playhead
// label, segment blocks, dims and blur lanes.

#include "KivoVesk/VideoEdit/VideoEditList.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineBlurLanes.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineLayout.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineSegments.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivo;

namespace {

// Times are built in units of 1/600 s, which divides evenly into both frame rates used here: a 30
// fps frame is 20 units and a 10 fps frame is 60. A value such as 132.9 s is therefore a whole
// 79740 units.
MediaTime timelineLayoutSeconds(double seconds)
{
    return MediaTime::fromSeconds(seconds, 600);
}

// The source is 1920 x 1080 and runs at 30 fps unless the caller passes another frame duration.
// The list starts unedited, so each test applies its own splits, trims and blur regions.
VideoEditList timelineLayoutList(double seconds, MediaTime frame = MediaTime(1, 30))
{
    return VideoEditList(VideoSourceInfo(timelineLayoutSeconds(seconds), { 1920, 1080 }, frame, true, fourCharCode("avc1"), 0, 8'000'000.0));
}

// A layout whose track is exactly `width` points wide.
RecordingTimelineLayout timelineLayoutOfWidth(const VideoEditList& list, double width)
{
    // The layout takes the width available to the whole view and gives up one inset at each end.
    // The expectations below imply an inset of 24 points: a 600-point track needs 648 points.
    return RecordingTimelineLayout(list, width + 2 * RecordingTimelineLayout::inset);
}

}

TEST(RecordingTimelineLayout, RulerTicksAndLabels)
{
    // One ruler row: track width in points and source duration in seconds, then the expected tick
    // spacing in seconds, tick count and labels. `second` stays empty where there is only one
    // tick.
    struct Case {
        double width;
        double duration;
        double interval;
        std::size_t ticks;
        QString first;
        QString second;
        QString last;
    };
    // In the first row 60 s over 600 points is 10 points a second, so ticks 10 s apart stand 100
    // points apart and 0 to 60 s makes 7 of them. In the second the interval of 100 s is longer
    // than the source, which leaves just the tick at zero. A duration of zero still yields an
    // interval above zero and one tick.
    const std::vector<Case> cases {
        { 600, 60, 10, 7, "00:00", "00:10", "01:00" },
        { 100, 60, 100, 1, "00:00", "", "00:00" },
        { 1000, 2, 0.2, 11, "00:00", "00:00.20", "00:02" },
        // The ruler stops at its 101st tick, 500 s into a 1000 s source.
        { 20000, 1000, 5, 101, "00:00", "00:05", "08:20" },
        { 600, 0, 0.01, 1, "00:00", "", "00:00" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "W " << c.width << " D " << c.duration);
        const auto list = timelineLayoutList(c.duration);
        const auto layout = timelineLayoutOfWidth(list, c.width);
        EXPECT_NEAR(RecordingTimelineLayout::rulerInterval(c.duration, c.width), c.interval, 1e-9);
        const auto ticks = layout.rulerTicks();
        // This has to be an ASSERT: front(), back() and the index below would be undefined on an
        // empty or short vector.
        ASSERT_EQ(ticks.size(), c.ticks);
        EXPECT_EQ(ticks.front().label, c.first);
        if (ticks.size() > 1)
            EXPECT_EQ(ticks[1].label, c.second);
        EXPECT_EQ(ticks.back().label, c.last);
    }
    // The label column is pulled in 15 points from either end.
    const auto list = timelineLayoutList(60);
    // The ticks stand at 0, 100, and so on to 600. The first and last labels are held to 15 and
    // 585, while the one at 100 stays centred on its tick.
    const auto ticks = timelineLayoutOfWidth(list, 600).rulerTicks();
    EXPECT_DOUBLE_EQ(ticks.front().labelCentreX, 15);
    EXPECT_DOUBLE_EQ(ticks[1].labelCentreX, 100);
    EXPECT_DOUBLE_EQ(ticks.back().labelCentreX, 585);
    // Below 30 points the upper bound wins.
    EXPECT_DOUBLE_EQ(timelineLayoutOfWidth(list, 20).rulerTicks().front().labelCentreX, 5);
}

TEST(RecordingTimelineLayout, RulerLabelFormats)
{
    // Hundredths appear for fractions such as 65.5 and are left off for whole seconds. Minutes
    // don't roll over into hours, so 10000 s reads 166:40. A value just below a whole minute,
    // 59.9995, must not round up to 01:00.
    const std::vector<std::pair<double, QString>> cases {
        { 0, "00:00" }, { 65, "01:05" }, { 65.5, "01:05.50" }, { 0.2, "00:00.20" }, { 10000, "166:40" }, { 59.9995, "00:59" },
    };
    for (const auto& [seconds, label] : cases)
        EXPECT_EQ(RecordingTimelineLayout::rulerLabel(seconds), label) << seconds;
}

TEST(RecordingTimelineLayout, TimeToPositionAndBack)
{
    const auto list = timelineLayoutList(60);
    const auto layout = timelineLayoutOfWidth(list, 600);
    // At 10 points a second, 30 s lies at 300. Times past either end are held to the track, and a
    // time that is not a finite number maps to 0, positive infinity included, rather than to the
    // far end.
    const std::vector<std::pair<MediaTime, double>> cases {
        { MediaTime::zero(), 0 }, { timelineLayoutSeconds(30), 300 }, { timelineLayoutSeconds(60), 600 },
        { timelineLayoutSeconds(90), 600 }, { timelineLayoutSeconds(-5), 0 }, { MediaTime::invalid(), 0 },
        { MediaTime::special(MediaTime::Kind::positiveInfinity), 0 },
    };
    for (const auto& [time, x] : cases)
        EXPECT_DOUBLE_EQ(layout.xPosition(time), x) << time.seconds();
    // A position gives the nearest frame of the source, within it.
    EXPECT_EQ(layout.timeAt(300), MediaTime(900, 30));
    // 300.2 points is 30.02 s, or 900.6 frames at 30 fps, which rounds up to frame 901. One frame
    // is only a third of a point wide here.
    EXPECT_EQ(layout.timeAt(300.2), MediaTime(901, 30));
    EXPECT_EQ(layout.timeAt(-40), MediaTime::zero());
    EXPECT_EQ(layout.timeAt(700), timelineLayoutSeconds(60));

    // A source of no length maps time zero to the start and any later time to the end.
    const auto empty = timelineLayoutList(0);
    const auto emptyLayout = timelineLayoutOfWidth(empty, 600);
    EXPECT_DOUBLE_EQ(emptyLayout.xPosition(MediaTime::zero()), 0);
    EXPECT_DOUBLE_EQ(emptyLayout.xPosition(timelineLayoutSeconds(1)), 600);
    EXPECT_EQ(emptyLayout.timeAt(300), MediaTime::zero());
    // The track never shrinks below one point.
    EXPECT_DOUBLE_EQ(RecordingTimelineLayout(list, 40).width(), 1);
}

TEST(RecordingTimelineLayout, TrimHandlesMoveOutsideANarrowRange)
{
    // 600 s over 600 points: one point per second, so x is the time in seconds.
    struct Case {
        // The trim points are in seconds, but the expected centres are in view coordinates and
        // include the 24-point inset.
        double in;
        double out;
        double inCentre;
        double outCentre;
    };
    // With 32.9 points between the trim points the handles go outside: 24 + 100 - 11 = 113 and 24
    // + 132.9 + 11 = 167.9. From 33 points they go inside by 5.5: 24 + 100 + 5.5 = 129.5 and 24 +
    // 133 - 5.5 = 151.5.
    const std::vector<Case> cases {
        { 100, 132.9, 113, 167.9 }, // narrow: centres 11 points beyond the trim points
        { 100, 133, 129.5, 151.5 }, // wide: just inside the range
        { 0, 600, 29.5, 618.5 },
    };
    for (const Case& c : cases) {
        // At 10 fps 132.9 s and 133 s are the neighbouring frames 1329 and 1330, so the two cases
        // sit on either side of the switch without any rounding.
        auto list = timelineLayoutList(600, MediaTime(1, 10));
        list.setOutPoint(timelineLayoutSeconds(c.out));
        list.setInPoint(timelineLayoutSeconds(c.in));
        const auto layout = timelineLayoutOfWidth(list, 600);
        EXPECT_NEAR(layout.trimHandleCentre(RecordingTimelineHandle::Kind::trimIn).x(), c.inCentre, 1e-9) << c.in << "–" << c.out;
        EXPECT_NEAR(layout.trimHandleCentre(RecordingTimelineHandle::Kind::trimOut).x(), c.outCentre, 1e-9) << c.in << "–" << c.out;
        EXPECT_DOUBLE_EQ(layout.trimHandleCentre(RecordingTimelineHandle::Kind::trimIn).y(), 38);
    }
}

TEST(RecordingTimelineLayout, PlayheadLabelStaysOnTheTrack)
{
    const auto list = timelineLayoutList(60);
    const auto layout = timelineLayoutOfWidth(list, 600);
    // These are view coordinates. At 30 s the label is centred on the playhead, 24 + 300 = 324. At
    // the ends it is held 58 points from the edges of the 648-point view, giving 58 and 590.
    EXPECT_DOUBLE_EQ(layout.playheadLabelCentreX(MediaTime::zero()), 58);
    EXPECT_DOUBLE_EQ(layout.playheadLabelCentreX(timelineLayoutSeconds(30)), 324);
    EXPECT_DOUBLE_EQ(layout.playheadLabelCentreX(timelineLayoutSeconds(60)), 590);
}

TEST(RecordingTimelineLayout, TileCountAndHeight)
{
    const auto list = timelineLayoutList(60);
    // The first number is the whole view's width, insets included. Tiles are 72 points wide and a
    // partial one counts: 72 points of track need one tile, 72.5 need two, and 600 / 72 = 8.33
    // needs nine. A view narrower than its insets still gets one.
    const std::vector<std::pair<double, int>> cases { { 100, 1 }, { 72 + 48, 1 }, { 72.5 + 48, 2 }, { 40, 1 }, { 648, 9 } };
    for (const auto& [available, count] : cases)
        EXPECT_EQ(RecordingTimelineLayout(list, available).filmstripTileCount(), count) << available;

    auto edited = timelineLayoutList(60);
    // A null list is allowed and gives the plain height. Muting adds nothing, whereas the first
    // blur region adds 32 points for the lanes.
    EXPECT_EQ(RecordingTimelineLayout::height(nullptr), 70);
    edited.isMuted = true;
    EXPECT_EQ(RecordingTimelineLayout::height(&edited), 70);
    edited.addBlurRegion({ 0.1, 0.1, 0.2, 0.2 }, MediaTime::zero());
    EXPECT_EQ(RecordingTimelineLayout::height(&edited), 102);
}

TEST(RecordingTimelineSegments, BlocksDimsAndMarkers)
{
    auto list = timelineLayoutList(60);
    // The two splits give segments 0–10, 10–30 and 30–60 s. Removal takes a time and hits the
    // segment containing it, so 20 s removes the middle one.
    list.split(timelineLayoutSeconds(10));
    list.split(timelineLayoutSeconds(30));
    list.removeSegment(timelineLayoutSeconds(20));
    list.setInPoint(timelineLayoutSeconds(5));
    list.setOutPoint(timelineLayoutSeconds(50));
    const auto layout = timelineLayoutOfWidth(list, 600);

    // The selection is passed as a time range equal to a segment's own range, here the third
    // segment.
    const auto overlay = recordingFilmstripOverlay(layout, MediaTimeRange::fromTo(timelineLayoutSeconds(30), timelineLayoutSeconds(60)));
    ASSERT_EQ(overlay.segments.size(), 3u);
    // Each tuple is x, width, removed, selected. The blocks cover the whole source regardless of
    // trimming: the first starts at 0 although the in point is at 50, and the removed one keeps
    // its place and width.
    const std::vector<std::tuple<double, double, bool, bool>> blocks { { 0, 100, false, false }, { 100, 200, true, false }, { 300, 300, false, true } };
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto& [x, width, removed, selected] = blocks[i];
        EXPECT_DOUBLE_EQ(overlay.segments[i].rect.x(), x) << i;
        EXPECT_DOUBLE_EQ(overlay.segments[i].rect.width(), width) << i;
        EXPECT_EQ(overlay.segments[i].removed, removed) << i;
        EXPECT_EQ(overlay.segments[i].selected, selected) << i;
        EXPECT_DOUBLE_EQ(overlay.segments[i].rect.height(), 36);
    }
    // A split marker at 10 s covers x 99 to 101 and the blocks meet at 100.
    ASSERT_EQ(overlay.splitMarkers.size(), 2u);
    EXPECT_EQ(overlay.splitMarkers[0], QRectF(99, 0, 2, 36));
    // The dims cover what trimming leaves out: 0 to 5 s is 50 points at the start, and 50 to 60 s
    // is 100 points at the end. The trim frame fills the 450 points between them.
    EXPECT_EQ(overlay.leadingDim, QRectF(0, 0, 50, 36));
    EXPECT_EQ(overlay.trailingDim, QRectF(500, 0, 100, 36));
    EXPECT_EQ(overlay.trimFrame, QRectF(50, 0, 450, 36));

    // A removed segment is never drawn as selected.
    const auto removedSelected = recordingFilmstripOverlay(layout, MediaTimeRange::fromTo(timelineLayoutSeconds(10), timelineLayoutSeconds(30)));
    EXPECT_FALSE(removedSelected.segments[1].selected);

    // The whole source kept: no dims, and one block spanning the filmstrip.
    const auto whole = timelineLayoutList(60);
    const auto wholeOverlay = recordingFilmstripOverlay(timelineLayoutOfWidth(whole, 600), std::nullopt);
    ASSERT_EQ(wholeOverlay.segments.size(), 1u);
    EXPECT_EQ(wholeOverlay.segments[0].rect, QRectF(0, 0, 600, 36));
    EXPECT_DOUBLE_EQ(wholeOverlay.leadingDim.width(), 0);
    EXPECT_DOUBLE_EQ(wholeOverlay.trailingDim.width(), 0);
}

TEST(RecordingTimelineSegments, HatchLinesCoverTheBlock)
{
    // Each line climbs at 45 degrees from the bottom edge to the top, and the lines are 9 points
    // apart. They start one block height left of the block so that its top left corner is hatched
    // too: from -36 in steps of 9, the sixteenth begins at 99 and the next, at 108, would miss the
    // block.
    const auto lines = removedSegmentHatchLines({ 100, 36 });
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines.front(), QLineF(-36, 36, 0, 0));
    EXPECT_EQ(lines.back(), QLineF(99, 36, 135, 0));
    // A step that lands on the width itself is drawn.
    EXPECT_EQ(removedSegmentHatchLines({ 9, 9 }).size(), 3u);
}

TEST(RecordingTimelineBlurLanes, BarsAndHandles)
{
    // Times are in seconds. The other values are left edges and a width in track coordinates,
    // where 0 is the start of the track and no inset is added.
    struct Case {
        double start;
        double end;
        double barX;
        double barWidth;
        double startHandle;
        double endHandle;
    };
    // Handles are 16 points wide and stay within the track. For 10–10.5 s the start handle is at
    // 95, so the end handle is pushed to 95 + 16 = 111 to avoid an overlap. For 59–60 s the end
    // handle is held to 600 - 16 = 584, and the start handle gives way to 568.
    const std::vector<Case> cases {
        { 0, 60, 0, 600, 0, 584 },
        { 10, 10.5, 100, 5, 95, 111 }, // a short bar: the end handle moves out past its end
        { 59, 60, 590, 10, 568, 584 },
        { 20, 40, 200, 200, 195, 389 }, // grips 3 points inside each end (centres 203 and 397)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "–" << c.end);
        auto list = timelineLayoutList(60);
        const QUuid id = list.addBlurRegion({ 0.1, 0.1, 0.2, 0.2 }, MediaTime::zero());
        // The region is added at time zero first and then given the range under test; the empty
        // optional passes no new rectangle.
        list.updateBlurRegion(id, std::nullopt, MediaTimeRange::fromTo(timelineLayoutSeconds(c.start), timelineLayoutSeconds(c.end)));
        const auto lanes = recordingBlurLanes(timelineLayoutOfWidth(list, 600), std::nullopt, MediaTime::zero());
        ASSERT_EQ(lanes.size(), 1u);
        EXPECT_NEAR(lanes[0].bar.x(), c.barX, 1e-9);
        EXPECT_NEAR(lanes[0].bar.width(), c.barWidth, 1e-9);
        EXPECT_NEAR(lanes[0].startHandle.x(), c.startHandle, 1e-9);
        EXPECT_NEAR(lanes[0].endHandle.x(), c.endHandle, 1e-9);
    }
}

TEST(RecordingTimelineBlurLanes, SelectionActivityAndStacking)
{
    auto list = timelineLayoutList(60);
    const QUuid first = list.addBlurRegion({ 0.1, 0.1, 0.2, 0.2 }, timelineLayoutSeconds(10));
    const QUuid second = list.addBlurRegion({ 0.5, 0.5, 0.2, 0.2 }, timelineLayoutSeconds(40));
    // Only the first region is cut to 10–20 s. The second keeps the range it got when added at 40
    // s, which is why it is active at 45 s.
    list.updateBlurRegion(first, std::nullopt, MediaTimeRange::fromTo(timelineLayoutSeconds(10), timelineLayoutSeconds(20)));
    const auto layout = timelineLayoutOfWidth(list, 600);

    struct Case {
        double playhead;
        bool firstActive;
        bool secondActive;
    };
    // The range holds its start, not its end.
    for (const Case& c : std::vector<Case> { { 10, true, false }, { 19.9, true, false }, { 20, false, false }, { 45, false, true }, { 5, false, false } }) {
        const auto lanes = recordingBlurLanes(layout, second, timelineLayoutSeconds(c.playhead));
        ASSERT_EQ(lanes.size(), 2u);
        EXPECT_EQ(lanes[0].active, c.firstActive) << c.playhead;
        EXPECT_EQ(lanes[1].active, c.secondActive) << c.playhead;
        EXPECT_FALSE(lanes[0].selected);
        EXPECT_TRUE(lanes[1].selected);
        EXPECT_EQ(lanes[1].region.number, 2);
        // The second lane's bar sits 2 points below the top of its handles.
        EXPECT_DOUBLE_EQ(lanes[1].startHandle.y(), 16);
        EXPECT_DOUBLE_EQ(lanes[1].bar.y(), 18);
    }
    // One lane fits the 28-point view; two scroll by 4.
    EXPECT_DOUBLE_EQ(recordingBlurLanesContentHeight(1), 28);
    EXPECT_DOUBLE_EQ(recordingBlurLanesContentHeight(2), 32);
}
