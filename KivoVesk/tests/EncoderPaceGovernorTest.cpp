// When a recording steps down to a faster preset: queue depths fed on a
// virtual clock (movie time, 60 frames a second), the steps it answers.

#include "KivoVesk/Recording/EncoderPaceGovernor.h"

#include <gtest/gtest.h>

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
    for (const PaceCase& c : cases) {
        const auto steps = paceStepTimes(c);
        ASSERT_EQ(steps.size(), c.expectedSteps.size()) << c.name;
        for (std::size_t i = 0; i < steps.size(); ++i)
            EXPECT_NEAR(steps[i], c.expectedSteps[i], 1.0 / 60 + 1e-9) << c.name << ", step " << i;
    }
}
