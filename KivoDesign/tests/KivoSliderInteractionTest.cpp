/*
 * Tests the slider's arithmetic and its reporting without a widget. A pointer position and a view
 * width go in; values written through a binding, editing reports and spoken texts come out. A drag
 * begins with the first dragChanged and ends with dragEnded or disappeared, while nudges write
 * without any editing report. The fixture logs writes and reports in order, so repeated and absent
 * calls are both visible.
 */
#include "KivoDesign/KivoSliderInteraction.h"

#include "Platform/Localization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace kivo;

namespace {

// A caller's value with a log of every write and every editing report.
struct SliderFixture : testing::Test {
    double value = 0;
    std::vector<double> writes;
    std::vector<bool> editing;

    // The binding and the callback capture the fixture, so the returned slider must not outlive
    // it. Each write is logged, even one that repeats the current value.
    KivoSliderInteraction make(double lo, double hi, std::optional<double> step = std::nullopt)
    {
        KivoBinding<double> binding { [this] { return value; },
            [this](const double& v) {
                value = v;
                writes.push_back(v);
            } };
        return KivoSliderInteraction(binding, lo, hi, step, [this](bool e) { editing.push_back(e); });
    }

    void TearDown() override { setLanguageOverride(""); }
};

TEST(KivoSliderGeometry, ThumbCentreTravelsFromEightToWidthMinusEight)
{
    // The thumb is 16 wide, so 216 leaves 216 - 16 = 200 to travel. Its left edge is the fraction
    // times 200 and the fill reaches 8 further, to the centre: 0.25 gives 50 and 58.
    auto start = KivoSliderGeometry::make(216, 0);
    EXPECT_EQ(start.usableLength, 200);
    EXPECT_EQ(start.thumbLeft, 0);
    EXPECT_EQ(start.fillWidth, 8);

    auto end = KivoSliderGeometry::make(216, 1);
    EXPECT_EQ(end.thumbLeft + KivoSliderGeometry::thumbDiameter / 2, 208);
    EXPECT_EQ(end.fillWidth, 208); // the filled part ends under the thumb's centre

    auto middle = KivoSliderGeometry::make(216, 0.25);
    EXPECT_EQ(middle.thumbLeft, 50);
    EXPECT_EQ(middle.fillWidth, 58);
}

TEST(KivoSliderGeometry, NarrowViewsHaveAUsableLengthOfOne)
{
    // The usable length is the width less 16, but at least 1, so it can serve as a divisor. Width
    // 17 gives just 1 and 17.5 gives 1.5.
    for (double width : { 0.0, 10.0, 17.0 })
        EXPECT_EQ(KivoSliderGeometry::make(width, 0.5).usableLength, 1) << width;
    EXPECT_EQ(KivoSliderGeometry::make(17.5, 0.5).usableLength, 1.5);
}

TEST_F(SliderFixture, DragMapsPointerToSnappedValueAndReportsEditingOnce)
{
    value = 20;
    auto slider = make(6, 40, 1);
    // Width 50: usable 34, so x = 8 + (v - 6) gives v.
    slider.dragChanged(8 + 6.5, 50);
    // The call before this one lands on 12.5 and snaps up to 13; 12.49 snaps down to 12. Editing
    // was reported as true by that first call and is not repeated here.
    slider.dragChanged(8 + 6.49, 50);
    slider.dragChanged(8 + 6.49, 50); // written again although unchanged
    slider.dragEnded();
    EXPECT_EQ(writes, (std::vector<double> { 13, 12, 12 }));
    EXPECT_EQ(editing, (std::vector<bool> { true, false }));
    EXPECT_FALSE(slider.dragging());
}

TEST_F(SliderFixture, PointerBeyondTheEndsWritesTheBounds)
{
    auto slider = make(0.1, 1);
    // Width 116 leaves 100 usable, so x = 8 is the lower bound and x = 108 the upper. Positions
    // outside are clamped, and the bounds are compared exactly because no rounding error may creep
    // in there.
    slider.dragChanged(-30, 116);
    slider.dragChanged(8, 116);
    slider.dragChanged(108, 116);
    slider.dragChanged(500, 116);
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0], 0.1);
    EXPECT_EQ(writes[1], 0.1);
    EXPECT_EQ(writes[2], 1);
    EXPECT_EQ(writes[3], 1);
}

TEST_F(SliderFixture, AClickWithoutMovementEditsAndWritesTheValueUnderThePointer)
{
    value = 0.5;
    auto slider = make(0, 1);
    slider.dragChanged(8 + 25, 116); // a quarter of the usable length
    slider.dragEnded();
    EXPECT_EQ(editing, (std::vector<bool> { true, false }));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_DOUBLE_EQ(writes[0], 0.25);
}

TEST_F(SliderFixture, NudgesStepWithoutReportingEditing)
{
    value = 0.85;
    auto slider = make(0.1, 1);
    // Without a step a nudge moves by 0.01: 0.85 to 0.86, then twice down to 0.84. The comparison
    // tolerates the rounding of such sums.
    slider.nudge(+1);
    EXPECT_DOUBLE_EQ(value, 0.86);
    slider.nudge(-1);
    slider.nudge(-1);
    EXPECT_DOUBLE_EQ(value, 0.84);
    EXPECT_TRUE(editing.empty());
}

TEST_F(SliderFixture, NudgeAtTheUpperBoundWritesTheBoundAgain)
{
    value = 40;
    auto slider = make(6, 40, 1);
    // 41 is clamped to 40, and the write happens although the value does not change.
    slider.nudge(+1);
    EXPECT_EQ(writes, (std::vector<double> { 40 }));
}

TEST_F(SliderFixture, EqualBoundsAlwaysWriteTheLowerBound)
{
    value = 5;
    auto slider = make(5, 5, 1);
    // A range of zero length has no fraction to compute, as it would divide by zero. Pointer and
    // nudges all give 5, and the geometry puts the thumb at the start.
    slider.dragChanged(100, 200);
    slider.nudge(+1);
    slider.nudge(-1);
    EXPECT_EQ(writes, (std::vector<double> { 5, 5, 5 }));
    auto geometry = slider.geometry(200);
    EXPECT_EQ(geometry.fillWidth, 8);
    EXPECT_EQ(geometry.thumbLeft, 0);
}

TEST_F(SliderFixture, DisappearingEndsADragOnlyWhileDragging)
{
    auto slider = make(0, 1);
    slider.disappeared();
    EXPECT_TRUE(editing.empty());
    slider.dragChanged(50, 116);
    slider.disappeared();
    // The first call ended the drag, so this second one must not report false again.
    slider.disappeared();
    EXPECT_EQ(editing, (std::vector<bool> { true, false }));
    EXPECT_FALSE(slider.dragging());
}

TEST_F(SliderFixture, DragEndReportsFalseWhateverDraggingHeld)
{
    auto slider = make(0, 1);
    // Unlike disappeared, dragEnded reports false even when no drag was begun.
    slider.dragEnded();
    EXPECT_EQ(editing, (std::vector<bool> { false }));
}

TEST_F(SliderFixture, WithoutCallbackDragsStillWrite)
{
    // The callback is optional; the value still follows the pointer, here clamped to 1.
    KivoSliderInteraction slider(KivoBinding<double>::to(value), 0, 1);
    slider.dragChanged(1000, 116);
    slider.dragEnded();
    EXPECT_EQ(value, 1);
}

struct SpokenCase {
    double lo, hi, value;
    std::int64_t number;
};

class SpokenValue : public testing::TestWithParam<SpokenCase> { };

TEST_P(SpokenValue, IsPercentUpToOneAndTheValueAbove)
{
    auto c = GetParam();
    double value = c.value;
    // The binding needs a variable it can write to, hence the local copy of the case's value.
    KivoSliderInteraction slider(KivoBinding<double>::to(value), c.lo, c.hi);
    EXPECT_EQ(slider.accessibilityNumber(), c.number);
}

// Converting NaN to an integer is undefined in C++, so the slider has to settle on a number, 0,
// before it converts.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(Values, SpokenValue,
    testing::Values(SpokenCase { 0.1, 1, 0.85, 85 }, SpokenCase { 0.1, 1, 0.125, 13 }, SpokenCase { 6, 40, 12, 12 },
        SpokenCase { 6, 40, 12.5, 13 }, SpokenCase { -5, 1, -0.005, -1 }, SpokenCase { 0, 2, 1.5, 2 },
        SpokenCase { 0, 1, nan, 0 }, SpokenCase { 0, 1e30, 1e30, std::numeric_limits<std::int64_t>::max() },
        SpokenCase { -1e30, 5, -1e30, std::numeric_limits<std::int64_t>::min() }));

TEST_F(SliderFixture, AccessibilityTextsComeFromTheDesignStringTable)
{
    value = 0.85;
    // Made before a language is chosen, so the texts must be looked up when they are asked for.
    auto slider = make(0.1, 1);
    setLanguageOverride("en");
    EXPECT_EQ(slider.accessibilityLabel(), "Quality");
    EXPECT_EQ(slider.accessibilityValue(), "85 percent");
    setLanguageOverride("vi");
    EXPECT_EQ(slider.accessibilityLabel(), "Chất lượng");
    EXPECT_EQ(slider.accessibilityValue(), "85 phần trăm");
    // A language without a table shows the key texts, the number filled in.
    setLanguageOverride("fr");
    EXPECT_EQ(slider.accessibilityLabel(), "Quality");
    EXPECT_EQ(slider.accessibilityValue(), "85 percent");
}

}
