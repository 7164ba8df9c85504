/*
 * Checks the arithmetic that turns capture times into movie times. MediaTime is tested first,
 * since the timeline cases compare its values for exact equality. Each timeline case then feeds
 * start, pause and resume times to a RecordingTimeline and reads back what it maps, removes or
 * counts as elapsed. The order of those calls matters, and some cases deliberately break the usual
 * one.
 */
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
    // An invalid time sorts below even negative times, yet equals itself, and adding to it stays
    // invalid.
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
    // The first valid start fixes the origin: the invalid one before it left the timeline
    // unstarted, and this later one changes nothing.
    timeline.start(sec(11));
    EXPECT_EQ(*timeline.origin(), sec(10));
    timeline.pause(sec(12));
    EXPECT_EQ(timeline.map(sec(13)), std::nullopt);
    // During a pause the elapsed time stands still at 12 - 10 = 2 s, however late it is asked for.
    EXPECT_EQ(timeline.elapsed(sec(100)), sec(2));
    timeline.resume(sec(15));
    struct Case {
        double source;
        std::optional<double> output;
    };
    // By the time it was taken: 11.5 s came before the pause, 13 s within it.
    for (const auto& c : std::vector<Case> { { 16, 3.0 }, { 13, std::nullopt }, { 11.5, 1.5 }, { 11, 1.0 }, { 15, 2.0 }, { 9, std::nullopt } }) {
        // At 16 s the output is 16 - 10 - 3 = 3 s. The resume instant, 15 s, is already recorded;
        // 9 s precedes the origin and has no output.
        auto mapped = timeline.map(sec(c.source));
        ASSERT_EQ(mapped.has_value(), c.output.has_value()) << c.source;
        if (mapped)
            EXPECT_EQ(*mapped, sec(*c.output)) << c.source;
    }
    EXPECT_EQ(timeline.elapsed(sec(20)), sec(7));
    // Before the origin, elapsed time is held at zero rather than going negative.
    EXPECT_EQ(timeline.elapsed(sec(5)), MediaTime::zero());
}

TEST(RecordingTimelineMapping, PauseEdges)
{
    RecordingTimeline twice;
    twice.start(sec(0));
    twice.pause(sec(1));
    // A second pause does not move the first: 4 - 1 = 3 s are removed.
    twice.pause(sec(2));
    twice.resume(sec(4));
    EXPECT_EQ(twice.removed(), sec(3));

    RecordingTimeline backwards;
    backwards.start(sec(0));
    backwards.resume(sec(3));
    EXPECT_EQ(backwards.removed(), MediaTime::zero());
    backwards.pause(sec(5));
    // A resume dated before its pause still ends it, but removes nothing.
    backwards.resume(sec(4));
    EXPECT_FALSE(backwards.isPaused());
    EXPECT_EQ(backwards.removed(), MediaTime::zero());

    RecordingTimeline early;
    // Only the part of a pause after the origin counts, here 10 to 12 s.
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

// What of a stretch of capture times is recorded: origin 10 s, paused from 12
// to 15 s and again from 17 s on (still paused).
TEST(RecordingTimelineMapping, FirstRecordedStretchLeavesOutTheStartAndThePauses)
{
    RecordingTimeline timeline;
    EXPECT_EQ(timeline.firstRecordedStretch(sec(10), sec(11)), std::nullopt) << "not started";
    timeline.start(sec(10));
    timeline.pause(sec(12));
    timeline.resume(sec(15));
    timeline.pause(sec(17));
    struct Case {
        double from, to;
        std::optional<std::pair<double, double>> stretch;
    };
    // A stretch spanning a whole pause yields only its first piece: 11 to 16 s gives 11 to 12 s.
    const std::vector<Case> cases {
        { 9.99, 10.01, std::pair { 10.0, 10.01 } },
        { 9, 9.5, std::nullopt },
        { 11, 11.01, std::pair { 11.0, 11.01 } },
        { 11.995, 12.005, std::pair { 11.995, 12.0 } },
        { 12.5, 12.6, std::nullopt },
        { 14.995, 15.005, std::pair { 15.0, 15.005 } },
        { 11, 16, std::pair { 11.0, 12.0 } },
        { 16.995, 17.005, std::pair { 16.995, 17.0 } },
        { 17.5, 18, std::nullopt },
    };
    for (const auto& c : cases) {
        const auto stretch = timeline.firstRecordedStretch(sec(c.from), sec(c.to));
        ASSERT_EQ(stretch.has_value(), c.stretch.has_value()) << c.from;
        if (stretch) {
            EXPECT_EQ(stretch->first, sec(c.stretch->first)) << c.from;
            EXPECT_EQ(stretch->second, sec(c.stretch->second)) << c.from;
        }
    }
    EXPECT_EQ(timeline.map(sec(16.5)), sec(3.5));
    EXPECT_EQ(timeline.map(sec(17.5)), std::nullopt);
}
