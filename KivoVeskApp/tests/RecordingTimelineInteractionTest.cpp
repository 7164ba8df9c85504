// The trim timeline's gestures on a real review model and edit list: scrubbing,
// segment clicks, handle drags as one undo step, frame steps and clean-up.

#include "KivoVeskApp/RecordingTimeline/RecordingTimelineInteraction.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineLayout.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "Platform/Defaults.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace recordingTimelineInteractionTestLocal {

// Times are counted in 600ths of a second, which holds both the half seconds and the frames of
// these tests exactly: 22.5 s is 13500 parts and a 1/30 s frame is 20.
MediaTime timelineInteractionSeconds(double seconds)
{
    return MediaTime::fromSeconds(seconds, 600);
}

// A handle dragged through these travels (points) ends with its pair of times:
// the in and out points, or a blur region's start and end.
struct TimelineDragCase {
    const char* name;
    RecordingTimelineHandle handle;
    // Each number is the whole travel since the drag began, not a step added to the last one: {
    // 10, 30, 50 } ends 50 points away, which is 5 s, not 90 points away.
    std::initializer_list<double> travel;
    MediaTime first;
    MediaTime second;
};

// A 60 s source at 30 fps on a 600-point track: ten points a second, so view x
// 24 + 10 s is the time s.
class RecordingTimelineInteractionTest : public testing::Test {
protected:
    // Members are initialised in the order they are declared, and each needs the one before it:
    // setup() reads defaults while the model is still being built, and the interaction works on
    // the finished model. Reordering the fields would break this.
    RecordingTimelineInteractionTest()
        : defaults(Defaults::inMemory())
        , model(setup())
        , interaction(model)
    {
    }

    RecordingReviewModel::Setup setup()
    {
        RecordingReviewModel::Setup s;
        s.url = "/nonexistent/timeline-source.mp4";
        s.ownsSource = false;
        s.defaults = defaults.get();
        // The source's facts are handed over directly, so the path above need not exist. The 60 s
        // length sets where the out point starts, and the 1/30 s frame sets the size of the steps
        // and the smallest gap between two handles.
        s.source = VideoSourceInfo(timelineInteractionSeconds(60), { 1920, 1080 }, MediaTime(1, 30), true, fourCharCode("avc1"), 0, 8'000'000.0);
        return s;
    }

    // Reads the current edit from the model on each call, so a check made after a gesture or an
    // undo sees the new state.
    const VideoEditList& edit() const { return model.history()->current(); }
    // Built anew for each call because it depends on the current edit, which a gesture may just
    // have changed. The 48 points are the 24 on either side of the track.
    RecordingTimelineLayout layout() const { return RecordingTimelineLayout(edit(), 600 + 48); }
    static QPointF at(double seconds) { return { 24 + 10 * seconds, 30 }; }

    // Plays a whole drag: a first call with no travel takes hold of the handle where it stands,
    // the following ones report the travel so far, and the end closes the undo step. Leaving out
    // the end would keep the handle held into the next drag.
    void drag(const RecordingTimelineHandle& handle, std::initializer_list<double> travel)
    {
        interaction.dragHandle(handle, 0, layout());
        for (double points : travel)
            interaction.dragHandle(handle, points, layout());
        interaction.endHandleDrag();
    }

    std::shared_ptr<Defaults> defaults;
    RecordingReviewModel model;
    RecordingTimelineInteraction interaction;
};

}
using namespace recordingTimelineInteractionTestLocal;

TEST_F(RecordingTimelineInteractionTest, ScrubbingPausesSeeksAndEnds)
{
    std::vector<MediaTime> seeks;
    std::vector<bool> playback;
    model.onSeek = [&](const MediaTime& time) { seeks.push_back(time); };
    model.onPlaybackChange = [&](bool playing) { playback.push_back(playing); };

    // 12.34 s is 370.2 frames at 30 fps, so the playhead lands on frame 370.
    interaction.scrub(at(12.34), layout());
    EXPECT_TRUE(interaction.isScrubbing());
    EXPECT_EQ(model.playhead(), MediaTime(370, 30)) << "snapped to the nearest frame";
    EXPECT_EQ(interaction.playheadLabelTime(), model.playhead());
    // A point left of the track counts as the source's start, and one far to the right, as in the
    // release below, as its end.
    interaction.scrub(QPointF(-50, 30), layout());
    EXPECT_EQ(model.playhead(), MediaTime::zero());
    interaction.endScrub(QPointF(5000, 30), QPointF(5000, 0), false, layout());
    EXPECT_FALSE(interaction.isScrubbing());
    EXPECT_EQ(model.playhead(), timelineInteractionSeconds(60));
    // Two scrub calls and the release make three seeks: the release moves the playhead too.
    EXPECT_EQ(seeks.size(), 3u);
    // Without this the none_of check below would also pass on an empty list, with no pause ever
    // reported.
    EXPECT_FALSE(playback.empty());
    EXPECT_TRUE(std::none_of(playback.begin(), playback.end(), [](bool playing) { return playing; })) << "scrubbing never resumes";
    EXPECT_FALSE(model.history()->canUndo());
}

TEST_F(RecordingTimelineInteractionTest, ClickOnASegmentSelectsOrRestoresIt)
{
    // All three changes sit in one applyEdit call and therefore make one undo step. The cut is the
    // block from 10 to 20 s, because 15 s lies in it.
    model.applyEdit([](VideoEditList& list) {
        list.split(timelineInteractionSeconds(10));
        list.split(timelineInteractionSeconds(20));
        list.removeSegment(timelineInteractionSeconds(15));
    });
    const auto steps = [&] {
        int count = 0;
        // Counts by undoing a copy of the history, which leaves the model's own untouched.
        for (VideoEditHistory history = *model.history(); history.canUndo(); history.undo())
            ++count;
        return count;
    };
    ASSERT_EQ(steps(), 1);

    struct Case {
        const char* name;
        double at;
        QPointF travel;
        std::optional<MediaTimeRange> selected;
        bool removedAfter;
        int undoSteps;
    };
    const auto kept = MediaTimeRange::fromTo(timelineInteractionSeconds(20), timelineInteractionSeconds(60));
    const auto removed = MediaTimeRange::fromTo(timelineInteractionSeconds(10), timelineInteractionSeconds(20));
    // The limit between click and scrub lies at 3 points of travel: { 3, 0 } selects nothing, { 2,
    // 0 } does. The rows share one model and run in order, so the cut is still there until the
    // last row restores it and adds the second undo step.
    const std::vector<Case> cases {
        { "3 points of travel only scrubs", 30, { 3, 0 }, std::nullopt, true, 1 },
        { "a click on a kept block selects it", 30, { 2, 0 }, kept, true, 1 },
        { "a click on the selected block keeps it", 40, { 0, 0 }, kept, true, 1 },
        { "a click on a removed block restores it, one undo step", 15, { 1, 1 }, std::nullopt, false, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A blur selection is put in place before each row so that its clearing by a click can be
        // seen.
        model.setSelectedBlurID(QUuid::createUuid());
        // The press point is the release point less the travel, so the gesture ends at c.at
        // whatever the travel is.
        interaction.scrub(at(c.at) - c.travel, layout());
        interaction.endScrub(at(c.at), c.travel, true, layout());
        EXPECT_EQ(model.selectedSegment(), c.selected);
        EXPECT_EQ(edit().isRemoved(removed), c.removedAfter);
        EXPECT_EQ(steps(), c.undoSteps);
        EXPECT_EQ(model.playhead(), edit().clampedSourceTime(timelineInteractionSeconds(c.at)));
        // Only clicks are held to clearing the blur selection; for the row that merely scrubs
        // nothing is claimed.
        if (c.travel.manhattanLength() < 3)
            EXPECT_FALSE(model.selectedBlurID().has_value());
    }
    model.undo();
    EXPECT_TRUE(edit().isRemoved(removed)) << "undo brings the cut back";

    // The ruler never selects; the source's very end lies in no segment.
    model.setSelectedSegment(std::nullopt);
    interaction.scrub(at(30), layout());
    // No travel would make this a click, so it is the false argument alone that keeps the block at
    // 30 s from being selected. With true, as in the loop above, it would be.
    interaction.endScrub(at(30), {}, false, layout());
    EXPECT_FALSE(model.selectedSegment());
    interaction.scrub(at(60), layout());
    interaction.endScrub(at(60), {}, true, layout());
    EXPECT_FALSE(model.selectedSegment());
    EXPECT_EQ(model.playhead(), timelineInteractionSeconds(60));
}

TEST_F(RecordingTimelineInteractionTest, HandleDragsAreOneUndoStepAndStopAFrameApart)
{
    // Ten points are one second. 900 points would put the in point at 90 s, so it stops at 60 s
    // less a frame; -900 would put the out point at -30 s, so it stops at 1/30 s.
    const std::vector<TimelineDragCase> cases {
        { "in handle 5 s later", RecordingTimelineHandle::trimIn(), { 10, 30, 50 }, timelineInteractionSeconds(5), timelineInteractionSeconds(60) },
        { "in handle past the out point stops a frame before it", RecordingTimelineHandle::trimIn(), { 300, 900 },
            timelineInteractionSeconds(60) - MediaTime(1, 30), timelineInteractionSeconds(60) },
        { "out handle past the in point stops a frame after it", RecordingTimelineHandle::trimOut(), { -200, -900 }, MediaTime::zero(),
            MediaTime(1, 30) },
        { "a drag that comes back leaves no step", RecordingTimelineHandle::trimOut(), { -100, 0 }, MediaTime::zero(), timelineInteractionSeconds(60) },
    };
    for (const TimelineDragCase& c : cases) {
        SCOPED_TRACE(c.name);
        model.revertToOriginal();
        // A copy taken after the revert, because the revert may itself be in the history. The
        // checks below compare with this state rather than with an empty history.
        VideoEditHistory before = *model.history();
        drag(c.handle, c.travel);
        EXPECT_FALSE(interaction.draggedHandle());
        EXPECT_EQ(edit().inPoint(), c.first);
        EXPECT_EQ(edit().outPoint(), c.second);
        // False only for the row whose drag returns to its start; there an undo would take back
        // something older than the drag, so canUndo() is compared instead.
        const bool changed = !(edit() == before.current());
        if (changed) {
            model.undo();
            EXPECT_TRUE(edit() == before.current()) << "one undo brings back the start of the drag";
            model.redo();
            EXPECT_EQ(edit().inPoint(), c.first);
            EXPECT_EQ(edit().outPoint(), c.second);
        } else {
            EXPECT_EQ(model.history()->canUndo(), before.canUndo());
        }
    }
}

TEST_F(RecordingTimelineInteractionTest, OnlyTheFirstHandleOfADragMoves)
{
    interaction.dragHandle(RecordingTimelineHandle::trimIn(), 0, layout());
    interaction.dragHandle(RecordingTimelineHandle::trimIn(), 100, layout());
    EXPECT_EQ(interaction.playheadLabelTime(), timelineInteractionSeconds(10)) << "the label shows the held handle's time";
    // The in handle is still held here, so travel reported for the out handle is ignored and the
    // out point stays at 60 s.
    interaction.dragHandle(RecordingTimelineHandle::trimOut(), -100, layout());
    interaction.endHandleDrag();
    EXPECT_EQ(edit().inPoint(), timelineInteractionSeconds(10));
    EXPECT_EQ(edit().outPoint(), timelineInteractionSeconds(60));
}

TEST_F(RecordingTimelineInteractionTest, BlurHandlesSelectTheirRegionAndKeepAFrame)
{
    QUuid id;
    // The id is filled in through the reference while applyEdit runs, ready for the next call.
    model.applyEdit([&](VideoEditList& list) { id = list.addBlurRegion({ 0.1, 0.1, 0.3, 0.2 }, timelineInteractionSeconds(10)); });
    model.applyEdit([&](VideoEditList& list) {
        list.updateBlurRegion(id, std::nullopt, MediaTimeRange::fromTo(timelineInteractionSeconds(10), timelineInteractionSeconds(20)));
    });
    // A segment is selected first so that the loop can show a blur handle's drag taking the
    // selection away from it.
    model.setSelectedSegment(MediaTimeRange::fromTo(MediaTime::zero(), timelineInteractionSeconds(60)));
    const QRectF rect = edit().blurs().front().rect;

    // Travel counts from the region's 10 to 20 s: 400 points would take the start to 50 s, so it
    // stops at 20 s less a frame; 25 points take the end to 22.5 s; -300 would take it to -10 s,
    // so it stops a frame after 10 s.
    const std::vector<TimelineDragCase> cases {
        { "start past its end stops a frame before it", RecordingTimelineHandle::blurStart(id), { 50, 400 },
            timelineInteractionSeconds(20) - MediaTime(1, 30), timelineInteractionSeconds(20) },
        { "end 2.5 s later", RecordingTimelineHandle::blurEnd(id), { 25 }, timelineInteractionSeconds(10), timelineInteractionSeconds(22.5) },
        { "end past its start stops a frame after it", RecordingTimelineHandle::blurEnd(id), { -300 }, timelineInteractionSeconds(10),
            timelineInteractionSeconds(10) + MediaTime(1, 30) },
        { "a handle of a region that is gone changes nothing", RecordingTimelineHandle::blurEnd(QUuid::createUuid()), { 50 },
            timelineInteractionSeconds(10), timelineInteractionSeconds(20) },
    };
    for (const TimelineDragCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the region back to 10 to 20 s before each row. Passing no rectangle leaves the
        // region's own as it was.
        model.applyEdit([&](VideoEditList& list) {
            list.updateBlurRegion(id, std::nullopt, MediaTimeRange::fromTo(timelineInteractionSeconds(10), timelineInteractionSeconds(20)));
        });
        drag(c.handle, c.travel);
        EXPECT_EQ(edit().blurs().front().timeRange.start, c.first);
        EXPECT_EQ(edit().blurs().front().timeRange.end(), c.second);
        EXPECT_EQ(edit().blurs().front().rect, rect);
        // This holds for the last row as well: the selection takes the handle's id even though no
        // region carries it.
        EXPECT_EQ(model.selectedBlurID(), c.handle.id) << "the first change selects the handle's region";
        EXPECT_FALSE(model.selectedSegment());
    }
}

TEST_F(RecordingTimelineInteractionTest, AccessibilityStepsAreOneFrameEachAndOneStepEach)
{
    // Unlike the calls of a drag, these are not gathered into one step: three calls move the in
    // point by 3/30 s and leave three entries to undo.
    for (int i = 0; i < 3; ++i)
        interaction.adjustHandle(RecordingTimelineHandle::trimIn(), RecordingTimelineInteraction::Direction::increment);
    EXPECT_EQ(edit().inPoint(), MediaTime(3, 30));
    int steps = 0;
    for (VideoEditHistory history = *model.history(); history.canUndo(); history.undo())
        ++steps;
    EXPECT_EQ(steps, 3);

    // At the source's end an end handle cannot move and adds no step.
    interaction.adjustHandle(RecordingTimelineHandle::trimOut(), RecordingTimelineInteraction::Direction::increment);
    EXPECT_EQ(edit().outPoint(), timelineInteractionSeconds(60));
    // A direction that is neither up nor down leaves the handle where it is.
    interaction.adjustHandle(RecordingTimelineHandle::trimOut(), RecordingTimelineInteraction::Direction::other);
    EXPECT_EQ(edit().outPoint(), timelineInteractionSeconds(60));

    interaction.adjustPlayhead(RecordingTimelineInteraction::Direction::increment);
    interaction.adjustPlayhead(RecordingTimelineInteraction::Direction::increment);
    interaction.adjustPlayhead(RecordingTimelineInteraction::Direction::decrement);
    // Two steps forward and one back leave one frame, which lies before the in point at 3/30 s.
    EXPECT_EQ(model.playhead(), MediaTime(1, 30));

    // The default action of a removed block restores it without seeking.
    model.applyEdit([](VideoEditList& list) {
        list.split(timelineInteractionSeconds(30));
        list.removeSegment(timelineInteractionSeconds(40));
    });
    // After the split at 30 s the removed block, the one holding 40 s, runs to the source's end.
    const auto removed = MediaTimeRange::fromTo(timelineInteractionSeconds(30), timelineInteractionSeconds(60));
    interaction.activateSegment(removed);
    EXPECT_FALSE(edit().isRemoved(removed));
    EXPECT_EQ(model.playhead(), MediaTime(1, 30));
}

TEST_F(RecordingTimelineInteractionTest, HoverAndFinishClearTheLabel)
{
    // Hover takes its point from the track's start, not the view's edge: 250 points are 25 s here,
    // whereas scrub() would first take off the 24 points of margin.
    interaction.hover(QPointF(250, 10), layout());
    EXPECT_EQ(interaction.hoveredTime(), timelineInteractionSeconds(25));
    EXPECT_EQ(interaction.playheadLabelTime(), timelineInteractionSeconds(25));
    interaction.hover(std::nullopt, layout());
    EXPECT_FALSE(interaction.playheadLabelTime());

    // A drag cut short (the view went away) still closes its undo step.
    interaction.hover(QPointF(250, 10), layout());
    interaction.dragHandle(RecordingTimelineHandle::trimOut(), 0, layout());
    // 100 points to the left take the out point from 60 to 50 s, while the hover set above is
    // still in place, so finishing has both to clear.
    interaction.dragHandle(RecordingTimelineHandle::trimOut(), -100, layout());
    interaction.finishInteraction();
    EXPECT_FALSE(interaction.hoveredTime());
    EXPECT_FALSE(interaction.draggedHandle());
    EXPECT_EQ(edit().outPoint(), timelineInteractionSeconds(50));
    model.undo();
    EXPECT_EQ(edit().outPoint(), timelineInteractionSeconds(60));
    // Later edits are undo steps of their own again.
    interaction.adjustHandle(RecordingTimelineHandle::trimIn(), RecordingTimelineInteraction::Direction::increment);
    interaction.adjustHandle(RecordingTimelineHandle::trimIn(), RecordingTimelineInteraction::Direction::increment);
    // One undo leaves the first of the two frames. Had the drag's step stayed open, both would
    // have gone together and the in point would be at 0.
    model.undo();
    EXPECT_EQ(edit().inPoint(), MediaTime(1, 30));
}
