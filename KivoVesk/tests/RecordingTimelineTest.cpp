#include "KivoVesk/Recording/RecordingTimeline.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

MediaTime sec(double s) { return MediaTime::fromSeconds(s, 1000); }

}

TEST(MediaTimeArithmetic, ExactAcrossTimescales)
{
    EXPECT_EQ(MediaTime(1, 2), MediaTime(30, 60));
    EXPECT_EQ(MediaTime(1, 3) + MediaTime(1, 6), MediaTime(1, 2));
    EXPECT_EQ(MediaTime(1, 30) - MediaTime(1, 60), MediaTime(1, 60));
    EXPECT_LT(MediaTime::invalid(), MediaTime(-100, 1));
    EXPECT_LT(MediaTime(100, 1), MediaTime::special(MediaTime::Kind::positiveInfinity));
    EXPECT_EQ(MediaTime::invalid(), MediaTime::invalid());
    EXPECT_FALSE((MediaTime::invalid() + MediaTime(1, 1)).isValid());
}

TEST(RecordingTimelineMapping, PauseIsCutOut)
{
    RecordingTimeline timeline;
    EXPECT_EQ(timeline.map(sec(1)), std::nullopt);
    timeline.start(MediaTime::invalid());
    EXPECT_FALSE(timeline.isStarted());
    timeline.start(sec(10));
    timeline.start(sec(11));
    EXPECT_EQ(*timeline.origin(), sec(10));
    timeline.pause(sec(12));
    EXPECT_EQ(timeline.map(sec(13)), std::nullopt);
    EXPECT_EQ(timeline.elapsed(sec(100)), sec(2));
    timeline.resume(sec(15));
    struct Case {
        double source;
        std::optional<double> output;
    };
    for (const auto& c : std::vector<Case> { { 16, 3.0 }, { 13, 0.0 }, { 11, std::nullopt }, { 9, std::nullopt } }) {
        auto mapped = timeline.map(sec(c.source));
        ASSERT_EQ(mapped.has_value(), c.output.has_value()) << c.source;
        if (mapped)
            EXPECT_EQ(*mapped, sec(*c.output)) << c.source;
    }
    EXPECT_EQ(timeline.elapsed(sec(20)), sec(7));
    EXPECT_EQ(timeline.elapsed(sec(5)), MediaTime::zero());
}

TEST(RecordingTimelineMapping, PauseEdges)
{
    RecordingTimeline twice;
    twice.start(sec(0));
    twice.pause(sec(1));
    twice.pause(sec(2));
    twice.resume(sec(4));
    EXPECT_EQ(twice.removed(), sec(3));

    RecordingTimeline backwards;
    backwards.start(sec(0));
    backwards.resume(sec(3));
    EXPECT_EQ(backwards.removed(), MediaTime::zero());
    backwards.pause(sec(5));
    backwards.resume(sec(4));
    EXPECT_FALSE(backwards.isPaused());
    EXPECT_EQ(backwards.removed(), MediaTime::zero());

    RecordingTimeline early;
    early.pause(sec(5));
    early.start(sec(10));
    early.resume(sec(12));
    EXPECT_EQ(early.removed(), sec(2));

    RecordingTimeline beforeOrigin;
    beforeOrigin.pause(sec(1));
    beforeOrigin.resume(sec(2));
    beforeOrigin.start(sec(3));
    EXPECT_EQ(beforeOrigin.removed(), MediaTime::zero());
}
