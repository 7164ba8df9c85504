// The trim timeline as assistive tools see it: its children, their labels and
// values, and what their actions do to the review.

#include "KivoVeskApp/RecordingTimeline/RecordingTimeline.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "Platform/Defaults.h"

#include <QtGui/QAccessible>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// With 600 parts to the second the times used here come out whole: 12.4 s is 7440 parts, and a
// 1/30 s frame is 20.
MediaTime timelineAccessibleSeconds(double seconds)
{
    return MediaTime::fromSeconds(seconds, 600);
}

// A plain copy of what one accessible child reports, so that a whole list can be compared after
// the interfaces were read.
struct TimelineAccessibleChild {
    QString name;
    QString value;
    QAccessible::Role role;
    bool selected;
};

}

// The actions further down address children by index, so the expected table is also their map: 0
// is the trim start, 2 the playhead, 4 the removed block, 7 the blur's bar and 9 its end. A child
// added or moved in the timeline shifts these numbers.
TEST(RecordingTimelineAccessibility, ChildrenLabelsValuesAndActions)
{
    // The set-up holds only a raw pointer to the preferences, so they are declared before the
    // model and outlive it.
    auto defaults = Defaults::inMemory();
    RecordingReviewModel::Setup setup;
    setup.url = "/nonexistent/accessible.mp4";
    setup.defaults = defaults.get();
    setup.source = VideoSourceInfo(timelineAccessibleSeconds(20), { 1920, 1080 }, MediaTime(1, 30), true, fourCharCode("avc1"), 0, 8'000'000.0);
    RecordingReviewModel model(setup);
    QUuid blur;
    // The splits make blocks of 0 to 5, 5 to 12.4 and 12.4 to 20 s; 6 s lies in the middle one,
    // which is the block removed. The blur added at 2 s runs to the source's end at 20 s.
    model.applyEdit([&](VideoEditList& list) {
        list.split(timelineAccessibleSeconds(5));
        list.split(timelineAccessibleSeconds(12.4));
        list.removeSegment(timelineAccessibleSeconds(6));
        blur = list.addBlurRegion({ 0.1, 0.1, 0.2, 0.2 }, timelineAccessibleSeconds(2));
    });
    model.setSelectedSegment(MediaTimeRange::fromTo(timelineAccessibleSeconds(12.4), timelineAccessibleSeconds(20)));
    RecordingTimeline timeline(model);
    timeline.resize(648, timeline.height());

    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(&timeline);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->text(QAccessible::Name), "Source timeline");
    const auto children = [&] {
        std::vector<TimelineAccessibleChild> list;
        for (int i = 0; i < group->childCount(); ++i) {
            QAccessibleInterface* child = group->child(i);
            // The cast is needed because the state's flag is an integer bit-field, which braces
            // refuse to narrow to bool.
            list.push_back({ child->text(QAccessible::Name), child->text(QAccessible::Value), child->role(), bool(child->state().selected) });
        }
        return list;
    };
    const std::vector<TimelineAccessibleChild> expected {
        { "Trim start", "00:00.00", QAccessible::Slider, false },
        { "Trim end", "00:20.00", QAccessible::Slider, false },
        { "Playhead", "00:00.00", QAccessible::Slider, false },
        { "Segment from 00:00.00 to 00:05.00", "", QAccessible::Button, false },
        { "Segment from 00:05.00 to 00:12.40", "Removed · Click to restore", QAccessible::Button, false },
        { "Segment from 00:12.40 to 00:20.00", "", QAccessible::Button, true },
        { "Blur", "", QAccessible::StaticText, false },
        { "Blur 1", "From 00:02.00 to 00:20.00", QAccessible::Button, false },
        { "Blur 1 start", "00:02.00", QAccessible::Slider, false },
        { "Blur 1 end", "00:20.00", QAccessible::Slider, false },
    };
    const auto actual = children();
    // The loop indexes both lists, so a difference in length has to end the test here.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].name, expected[i].name) << i;
        EXPECT_EQ(actual[i].value, expected[i].value) << i;
        EXPECT_EQ(actual[i].role, expected[i].role) << i;
        EXPECT_EQ(actual[i].selected, expected[i].selected) << i;
    }

    // The child is fetched anew for each action, since the action before it may have changed the
    // edit.
    const auto act = [&](int index, const QString& action) { group->child(index)->actionInterface()->doAction(action); };
    // Each step moves a frame and is an undo step of its own.
    act(0, QAccessibleActionInterface::increaseAction());
    act(0, QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(model.history()->current().inPoint(), MediaTime(2, 30));
    // Two frames are 2/30 s, about 0.067 s, which the label rounds to hundredths as 00.07.
    EXPECT_EQ(group->child(0)->text(QAccessible::Value), "00:00.07");
    act(2, QAccessibleActionInterface::increaseAction());
    // The playhead steps from 0 to 1/30 s although the in point is already at 2/30 s: its steps
    // are not held inside the trimmed range.
    EXPECT_EQ(model.playhead(), MediaTime(1, 30));
    // The removed block's action restores it without moving the playhead.
    act(4, QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(model.history()->current().isRemoved(MediaTimeRange::fromTo(timelineAccessibleSeconds(5), timelineAccessibleSeconds(12.4))));
    EXPECT_EQ(model.playhead(), MediaTime(1, 30));
    // The lane's bar selects its region and clears the segment selection.
    act(7, QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model.selectedBlurID(), blur);
    EXPECT_FALSE(model.selectedSegment());
    act(9, QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(model.history()->current().blurs().front().timeRange.end(), timelineAccessibleSeconds(20) - MediaTime(1, 30));
    model.undo();
    // One undo brings the end back to exactly 20 s, so the step above was a single entry in the
    // history.
    EXPECT_EQ(model.history()->current().blurs().front().timeRange.end(), timelineAccessibleSeconds(20));
}
