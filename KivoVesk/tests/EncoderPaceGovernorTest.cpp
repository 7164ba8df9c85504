// When a recording steps down to a faster preset: queue depths fed on a
// virtual clock (movie time, 60 frames a second), the steps it answers.

#include "KivoVesk/Recording/EncoderPaceGovernor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace kivo;

namespace {

// From `from` seconds on (up to the next stretch), this many frames wait for the encoder.
struct PaceStretch {
    double from;
    int waiting;
};

struct PaceCase {
    std::string name;
    std::vector<PaceStretch> stretches;
    double length;
    int steps;
    std::vector<double> expectedSteps;
};

std::vector<double> paceStepTimes(const PaceCase& c)
{
    EncoderPaceGovernor::Thresholds thresholds;
    thresholds.steps = c.steps;
    EncoderPaceGovernor governor(thresholds);
    std::vector<double> steps;
    const int frames = static_cast<int>(std::lround(c.length * 60));
    for (int frame = 0; frame < frames; ++frame) {
        const double seconds = frame / 60.0;
        int waiting = 0;
        for (const PaceStretch& stretch : c.stretches)
            if (seconds + 1e-9 >= stretch.from)
                waiting = stretch.waiting;
        if (governor.observe(seconds, waiting))
            steps.push_back(seconds);
    }
    EXPECT_EQ(governor.stepsTaken(), static_cast<int>(steps.size())) << c.name;
    return steps;
}

void expectPaceSteps(const std::vector<PaceCase>& cases)
{
    for (const PaceCase& c : cases) {
        const auto steps = paceStepTimes(c);
        ASSERT_EQ(steps.size(), c.expectedSteps.size()) << c.name;
        for (std::size_t i = 0; i < steps.size(); ++i)
            EXPECT_NEAR(steps[i], c.expectedSteps[i], 1.0 / 60 + 1e-9) << c.name << ", step " << i;
    }
}

}

TEST(EncoderPaceGovernor, StepsOnlyWhenTheEncoderStaysBehind)
{
    const std::vector<PaceCase> cases {
        { "keeping up", { { 0, 0 }, { 2, 2 }, { 4, 3 }, { 6, 1 } }, 10, 1, {} },
        { "the encoder's start fills the queue for a moment", { { 0, 7 }, { 0.8, 0 } }, 10, 1, {} },
        { "a short burst behind", { { 0, 0 }, { 3, 6 }, { 3.4, 0 }, { 5, 6 }, { 5.45, 1 } }, 10, 1, {} },
        { "behind from 3 s on", { { 0, 0 }, { 3, 5 } }, 10, 1, { 3.5 } },
        { "hovering above shallow keeps the spell", { { 0, 0 }, { 3, 5 }, { 3.2, 2 } }, 10, 1, { 3.5 } },
        { "coming back to shallow ends the spell", { { 0, 0 }, { 3, 5 }, { 3.3, 1 }, { 3.4, 5 } }, 10, 1, { 3.9 } },
        { "never deep enough", { { 0, 3 } }, 10, 1, {} },
        { "a full queue steps at once", { { 0, 0 }, { 2, 8 }, { 2.05, 0 } }, 10, 1, { 2.0 } },
        { "a full queue while the encoder opens", { { 0, 8 }, { 0.5, 0 } }, 10, 1, {} },
        { "behind since the start counts from the end of the grace", { { 0, 5 } }, 10, 1, { 1.5 } },
        { "one step when only one is available", { { 0, 6 } }, 20, 1, { 1.5 } },
        { "a second step waits for the first to settle", { { 0, 6 } }, 20, 2, { 1.5, 4.0 } },
        { "the faster preset catches up", { { 0, 0 }, { 3, 6 }, { 3.6, 0 } }, 20, 2, { 3.5 } },
    };
    expectPaceSteps(cases);
}

namespace {

// An encoder at some pace behind a queue fed one frame a look, 60 a second.
struct EncoderPace {
    double from; // seconds
    double picturesPerSecond; // what it takes while it has work; 0: held still
};

struct QueueRun {
    std::vector<double> steps;
    std::vector<int> waitingAtSteps;
    int lost = 0;
};

// The queue as the writer keeps it: each frame looks at the waiting
// pictures, then joins them unless the limit is reached (lost). A step makes
// the encoder take nothing for `switchSeconds` (the old encoder's last
// pictures, the new one opening) and then `speedUp` times as many pictures.
QueueRun runQueue(const std::vector<EncoderPace>& paces, double length, EncoderPaceGovernor::Thresholds thresholds,
    double switchSeconds = 0.1, double speedUp = 1.6)
{
    EncoderPaceGovernor governor(thresholds);
    QueueRun run;
    int queue = 0;
    double credit = 0;
    double pausedUntil = -1;
    double speed = 1;
    const int frames = static_cast<int>(std::lround(length * 60));
    for (int frame = 0; frame < frames; ++frame) {
        const double seconds = frame / 60.0;
        double rate = 0;
        for (const EncoderPace& pace : paces)
            if (seconds + 1e-9 >= pace.from)
                rate = pace.picturesPerSecond;
        if (seconds >= pausedUntil)
            credit += rate * speed / 60;
        const int taken = std::min(queue, static_cast<int>(credit));
        queue -= taken;
        credit -= taken;
        // An encoder with nothing to do banks no time.
        if (queue == 0)
            credit = std::min(credit, 1.0);
        if (governor.observe(seconds, queue)) {
            run.steps.push_back(seconds);
            run.waitingAtSteps.push_back(queue);
            pausedUntil = seconds + switchSeconds;
            speed *= speedUp;
        }
        if (queue >= thresholds.limit)
            ++run.lost;
        else
            ++queue;
    }
    return run;
}

}

// A queue that climbs picture by picture while the encoder still works, only
// slower than the screen, steps while there is still room: the switch (50 ms
// here, in which the encoder takes nothing) then loses fewer frames than
// waiting for the full queue (the trend left out: no lead). An encoder held
// still (the machine gave it no core) climbs as fast as the frames come and
// is not stepped for that: a faster preset does not help an encoder that gets
// no time, and one that keeps up never steps.
TEST(EncoderPaceGovernor, StepsWhenTheQueueClimbsTowardsTheLimit)
{
    struct ClimbCase {
        std::string name;
        std::vector<EncoderPace> paces;
        int steps;
        bool stepsBeforeFull; // the queue below the limit when it steps
        bool losesFewerThanWithoutTheTrend; // else: as many
    };
    const std::vector<ClimbCase> cases {
        { "an encoder at 40 of 60 pictures a second", { { 0, 90 }, { 2, 40 } }, 1, true, true },
        { "at 45 of 60", { { 0, 90 }, { 2, 45 } }, 1, true, true },
        { "at 55 of 60: the queue stays deep first", { { 0, 90 }, { 2, 55 } }, 1, true, false },
        { "keeping up at 61", { { 0, 61 } }, 0, false, false },
        { "held still for 0.1 s, then quick", { { 0, 90 }, { 3, 0 }, { 3.1, 90 } }, 0, false, false },
        { "held still twice", { { 0, 90 }, { 3, 0 }, { 3.1, 90 }, { 5, 0 }, { 5.08, 90 } }, 0, false, false },
    };
    for (const ClimbCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QueueRun run = runQueue(c.paces, 10, EncoderPaceGovernor::Thresholds {}, 0.05);
        ASSERT_EQ(static_cast<int>(run.steps.size()), c.steps);
        for (int waiting : run.waitingAtSteps)
            EXPECT_EQ(waiting < EncoderPaceGovernor::Thresholds {}.limit, c.stepsBeforeFull) << waiting;
        EncoderPaceGovernor::Thresholds noTrend;
        noTrend.overflowLead = 0;
        const QueueRun without = runQueue(c.paces, 10, noTrend, 0.05);
        if (c.losesFewerThanWithoutTheTrend)
            EXPECT_LT(run.lost, without.lost);
        else
            EXPECT_EQ(run.lost, without.lost);
        if (c.steps == 0)
            EXPECT_EQ(run.lost, 0);
    }
}

// The trend is judged on a whole window of looks (0.1 s) in which the queue
// only climbed, one picture at a time and slower than the frames came: a
// queue that also fell in the window, or jumped (looks missed), or climbed at
// every look (the encoder held still), or climbs in the encoder's first
// second, steps by the other rules only.
TEST(EncoderPaceGovernor, TheTrendNeedsAWholeSteadyClimbAfterTheStart)
{
    struct Looks {
        std::string name;
        std::vector<int> waiting; // one a look, 60 a second
        double from;
        bool steps;
    };
    const std::vector<Looks> cases {
        { "climbing 3 4 4 5 5 6 7", { 3, 4, 4, 5, 5, 6, 7 }, 2, true },
        { "a fall inside the window", { 3, 4, 5, 6, 5, 6, 7 }, 2, false },
        { "a jump of two", { 3, 4, 4, 6, 6, 6, 7 }, 2, false },
        { "one up at every look: the encoder held", { 1, 2, 3, 4, 5, 6, 7 }, 2, false },
        { "the same climb in the first second", { 3, 4, 4, 5, 5, 6, 7 }, 0, false },
        { "a slow climb far from the limit", { 4, 4, 4, 5, 5, 5, 5 }, 2, false },
    };
    for (const Looks& c : cases) {
        SCOPED_TRACE(c.name);
        EncoderPaceGovernor governor;
        bool stepped = false;
        // Before: the queue steady at its first depth for a fifth of a second
        // (less than the governor's patience), empty before that.
        for (int k = 0; k < static_cast<int>(std::lround(c.from * 60)); ++k)
            stepped = governor.observe(k / 60.0, k / 60.0 + 0.2 < c.from ? 0 : c.waiting.front()) || stepped;
        for (std::size_t i = 0; i < c.waiting.size(); ++i)
            stepped = governor.observe(c.from + static_cast<double>(i) / 60, c.waiting[i]) || stepped;
        EXPECT_EQ(stepped, c.steps);
    }
}
