/*
 * Checks the arithmetic of KivoSliderScale without any widget. Two parameterised suites feed
 * tables of cases to automaticStep() and snap(), and plain tests cover value(), which turns a
 * fraction into a snapped value, and fraction(), which goes the other way. The last test expects
 * the constructor to end the process on a bad step or reversed bounds. Apart from one line,
 * results are compared exactly, so rounding errors show.
 */
#include "KivoDesign/KivoSliderScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kivo::KivoSliderScale;

namespace {

constexpr double sliderNan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct StepCase {
    double lo, hi, expected;
};

class AutomaticStep : public testing::TestWithParam<StepCase> { };

TEST_P(AutomaticStep, IsHundredthOnlyInsideZeroToOne)
{
    auto c = GetParam();
    EXPECT_EQ(KivoSliderScale::automaticStep(c.lo, c.hi), c.expected) << c.lo << "..." << c.hi;
}

// Both bounds must lie in 0...1 for the step 0.01: -1...1 fails by its lower bound, 0...2 by its
// upper one. A not-a-number bound gives 1.
INSTANTIATE_TEST_SUITE_P(Ranges, AutomaticStep,
    testing::Values(StepCase { 0.1, 1, 0.01 }, StepCase { 0, 1, 0.01 }, StepCase { -1, 1, 1 }, StepCase { 0, 2, 1 },
        StepCase { 6, 40, 1 }, StepCase { 0.2, 0.5, 0.01 }, StepCase { sliderNan, 1, 1 }));

struct SnapCase {
    double lo, hi, step, input, expected;
};

class Snap : public testing::TestWithParam<SnapCase> { };

TEST_P(Snap, LandsOnTheGridCountedFromTheLowerBound)
{
    auto c = GetParam();
    KivoSliderScale scale(c.lo, c.hi, c.step);
    EXPECT_EQ(scale.snap(c.input), c.expected) << "snap(" << c.input << ") in " << c.lo << "..." << c.hi;
}

// With 0.5...10 and step 1, 3.2 is 2.7 steps up, which rounds to 3 and gives 3.5. With 0...1 and
// step 0.4, 1 is 2.5 steps, rounds to 3 and gives 1.2, so it needs the clamp after rounding. The
// expected 3 * 0.3 is not written 0.9, as the two differ as doubles.
INSTANTIATE_TEST_SUITE_P(Grid, Snap,
    testing::Values(
        // Halves round away from zero; just under a half rounds down.
        SnapCase { 6, 40, 1, 12.5, 13 }, SnapCase { 6, 40, 1, 12.49, 12 },
        // The grid starts at the lower bound, not at zero.
        SnapCase { 0.5, 10, 1, 3.2, 3.5 }, SnapCase { 0.5, 10, 1, 0.9, 0.5 },
        // Out of range and not-a-number values clamp before and after rounding.
        SnapCase { 6, 40, 1, -100, 6 }, SnapCase { 6, 40, 1, 1e9, 40 }, SnapCase { 6, 40, 1, sliderNan, 6 },
        SnapCase { 6, 40, 1, inf, 40 }, SnapCase { 6, 40, 1, -inf, 6 },
        // The far end of a grid that does not divide the range.
        SnapCase { 0, 1, 0.3, 1, 3 * 0.3 }, SnapCase { 0, 1, 0.4, 1, 1 },
        // An empty range has one value.
        SnapCase { 5, 5, 1, 7, 5 }, SnapCase { 5, 5, 1, 3, 5 }));

TEST(KivoSliderScale, ValueAtFractionClampsTheFractionThenSnaps)
{
    KivoSliderScale quality(0.1, 1, 0.01);
    EXPECT_EQ(quality.value(-0.5), 0.1);
    EXPECT_EQ(quality.value(sliderNan), 0.1);
    EXPECT_EQ(quality.value(2), 1);
    EXPECT_DOUBLE_EQ(quality.value(0.5), 0.55);

    KivoSliderScale mosaic(6, 40, 1);
    // The fraction is built backwards from the value: 6.5 / 34 of the range lies at 12.5, a half
    // that rounds up to 13.
    EXPECT_EQ(mosaic.value((12.5 - 6) / 34), 13);
    EXPECT_EQ(mosaic.value((12.49 - 6) / 34), 12);
}

TEST(KivoSliderScale, FractionIsClampedAndZeroForAnEmptyRange)
{
    KivoSliderScale scale(10, 20, 1);
    EXPECT_EQ(scale.fraction(15), 0.5);
    EXPECT_EQ(scale.fraction(5), 0);
    EXPECT_EQ(scale.fraction(20), 1);
    EXPECT_EQ(scale.fraction(25), 1);
    EXPECT_EQ(scale.fraction(sliderNan), 0);
    // Here the distance and the width are both 0, so a plain division would give not-a-number.
    EXPECT_EQ(KivoSliderScale(3, 3, 1).fraction(3), 0);
}

TEST(KivoSliderScaleDeathTest, StepMustBeFiniteAndPositive)
{
    // The threadsafe style runs the test binary anew for each expected death instead of only
    // forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(KivoSliderScale(0, 1, 0), "");
    EXPECT_DEATH(KivoSliderScale(0, 1, -0.1), "");
    EXPECT_DEATH(KivoSliderScale(0, 1, sliderNan), "");
    EXPECT_DEATH(KivoSliderScale(0, 1, inf), "");
    EXPECT_DEATH(KivoSliderScale(2, 1, 1), "");
}

}
