// The hover highlight's spring on a virtual clock: its values, that it
// settles without overshoot, and a hover that moves on mid-flight.

#include "KivoInteraction/Wheel/WheelHoverSpring.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivo;

TEST(WheelHoverSpringTest, CriticallyDampedValuesFromRest)
{
    // 1 - (1 + ωt)·e^(-ωt) with ω = 2π / 0.2 s: the spring of response 0.2 s
    // and damping fraction 1, from 0 toward 1.
    struct WheelSpringValueCase {
        double seconds;
        double value;
    };
    const WheelSpringValueCase cases[] = { { 0, 0 }, { 0.05, 0.465584 }, { 0.1, 0.821026 }, { 0.2, 0.986399 }, { 0.5, 1.0 } };
    for (const WheelSpringValueCase& item : cases)
        EXPECT_NEAR(wheelSpringStep({}, { 0, 0 }, 1, item.seconds).value, item.value, 1e-5) << item.seconds << " s";
}

TEST(WheelHoverSpringTest, NoOvershootAtDampingOneAndTheUnderdampedPeakBelowIt)
{
    struct WheelSpringPeakCase {
        double dampingFraction;
        double peak; // the highest value in the first 0.6 s from 0 toward 1
    };
    // Below 1 the spring swings past by e^(-πζ/√(1-ζ²)): 16.3 % at ζ = 0.5.
    // Above 1 it creeps: after 0.6 s at ζ = 2 it is still 0.7 % short.
    const WheelSpringPeakCase cases[] = { { 1, 1 }, { 0.5, 1.16303 }, { 2, 0.99310 } };
    for (const WheelSpringPeakCase& item : cases) {
        const WheelSpring spring { 0.2, item.dampingFraction };
        double peak = 0, previous = 0;
        bool rising = true;
        for (int frame = 1; frame <= 600; ++frame) {
            const double value = wheelSpringStep(spring, { 0, 0 }, 1, frame / 1000.0).value;
            peak = std::max(peak, value);
            if (item.dampingFraction >= 1)
                rising = rising && value >= previous;
            previous = value;
        }
        EXPECT_NEAR(peak, item.peak, 2e-4) << "damping " << item.dampingFraction;
        EXPECT_TRUE(rising) << "damping " << item.dampingFraction;
    }
}

TEST(WheelHoverSpringTest, FramesOfAnyLengthFollowTheSameMotion)
{
    // Sixty steps of 1/60 s land where one step of a second lands.
    WheelSpringState stepped { 0.2, 3 };
    for (int frame = 0; frame < 60; ++frame)
        stepped = wheelSpringStep({}, stepped, 1, 1.0 / 60);
    const WheelSpringState whole = wheelSpringStep({}, { 0.2, 3 }, 1, 1.0);
    EXPECT_NEAR(stepped.value, whole.value, 1e-9);
    EXPECT_NEAR(stepped.velocity, whole.velocity, 1e-7);
}

TEST(WheelHoverSpringTest, HoverMovingOnMidFlight)
{
    WheelHoverSprings springs;
    const double start = 100;
    springs.setHovered(2, start, true);
    EXPECT_EQ(springs.highlight(2, start), 0);
    EXPECT_NEAR(springs.highlight(2, start + 0.05), 0.465584, 1e-5);
    EXPECT_FALSE(springs.isSettled(start + 0.05));

    // The pointer moves on to segment 3 half-way: segment 2 turns back from
    // where it stands, carried a little further by its speed, never below 0.
    const double moved = start + 0.05;
    springs.setHovered(3, moved, true);
    EXPECT_NEAR(springs.highlight(2, moved), 0.465584, 1e-5) << "no jump";
    EXPECT_GT(springs.highlight(2, moved + 0.01), springs.highlight(2, moved)) << "its speed carries it on first";
    EXPECT_EQ(springs.highlighted(moved + 0.05), std::vector<int>({ 2, 3 }));
    double lowest = 1, highest = 0;
    for (int frame = 0; frame <= 400; ++frame) {
        const double now = moved + frame / 1000.0;
        for (int index : { 2, 3 }) {
            lowest = std::min(lowest, springs.highlight(index, now));
            highest = std::max(highest, springs.highlight(index, now));
        }
    }
    EXPECT_GE(lowest, 0);
    EXPECT_LE(highest, 1);

    // Settled within 0.3 s of the last change: segment 3 lit, segment 2 plain.
    EXPECT_FALSE(springs.isSettled(moved + 0.25));
    EXPECT_TRUE(springs.isSettled(moved + 0.3));
    EXPECT_EQ(springs.highlight(3, moved + 0.3), 1);
    EXPECT_EQ(springs.highlight(2, moved + 0.3), 0);
    EXPECT_EQ(springs.highlighted(moved + 0.3), std::vector<int>({ 3 }));

    // Without animation (reduced motion) the change is whole at once.
    springs.setHovered(5, moved + 1, false);
    EXPECT_EQ(springs.highlight(5, moved + 1), 1);
    EXPECT_EQ(springs.highlight(3, moved + 1), 0);
    EXPECT_TRUE(springs.isSettled(moved + 1));
    springs.setHovered(std::nullopt, moved + 2, true);
    EXPECT_TRUE(springs.highlighted(moved + 2.3).empty());
}
