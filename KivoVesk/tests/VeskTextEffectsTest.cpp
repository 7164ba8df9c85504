/*
 * Pins down the outline and shadow derived from a text's size and colour, and the placing of a
 * text box so that both stay inside given bounds. The effects made by forText supply a margin, and
 * fittedTextRect insets the bounds by it before it narrows or moves the box. The fitting tests
 * share effects with a margin of 8, so their expected boxes can be worked out by hand.
 */
#include "KivoVesk/VeskTextEffects.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kivo;

namespace {

void expectEffectsRect(const VeskRect& actual, double x, double y, double width, double height)
{
    EXPECT_DOUBLE_EQ(actual.origin.x, x);
    EXPECT_DOUBLE_EQ(actual.origin.y, y);
    EXPECT_DOUBLE_EQ(actual.size.width, width);
    EXPECT_DOUBLE_EQ(actual.size.height, height);
}

// Effects whose margin is exactly 8 (black text at 18 points with an outline).
VeskTextEffects marginEight()
{
    const VeskTextEffects effects = VeskTextEffects::forText(18, VeskColor::black, true);
    // A function that returns a value cannot use ASSERT, so a wrong margin is recorded here and
    // the calling test goes on.
    EXPECT_EQ(effects.margin(), 8);
    return effects;
}

}

TEST(VeskTextEffects, BlackTextAtEighteenPoints)
{
    // The lengths grow with the size: 18 × 0.12 = 2.16 for the outline, 18 / 12 = 1.5 for the blur
    // and 18 / 24 = 0.75 for the drop.
    const VeskTextEffects effects = VeskTextEffects::forText(18, VeskColor { 0, 0, 0, 1 }, true);
    EXPECT_EQ(effects.outlineColor, (VeskColor { 1, 1, 1, 1 }));
    EXPECT_DOUBLE_EQ(effects.outlineWidth, 2.16);
    EXPECT_EQ(effects.shadowColor, (VeskColor { 0, 0, 0, 0.45 }));
    EXPECT_DOUBLE_EQ(effects.blurRadius, 1.5);
    EXPECT_EQ(effects.offset, (VeskSize { 0, 0.75 }));
    EXPECT_EQ(effects.margin(), 8);

    const VeskTextEffects plain = VeskTextEffects::forText(18, VeskColor::black, false);
    EXPECT_EQ(plain.outlineWidth, 0);
    EXPECT_EQ(plain.margin(), 6);
}

TEST(VeskTextEffects, OutlineContrastsWithTheTextColour)
{
    // Light text gets a black outline and dark text a white one, with the text's own alpha. The
    // NaN row settles what happens when brightness cannot be worked out: the outline is white,
    // although green and blue are full.
    const struct {
        const char* name;
        VeskColor text;
        VeskColor outline;
    } cases[] = {
        { "white", VeskColor::white, { 0, 0, 0, 1 } },
        { "default", VeskColor::defaultAnnotationColor, { 1, 1, 1, 1 } },
        { "yellow", { 1, 1, 0, 1 }, { 0, 0, 0, 1 } },
        { "black", VeskColor::black, { 1, 1, 1, 1 } },
        { "half-transparent white", { 1, 1, 1, 0.5 }, { 0, 0, 0, 0.5 } },
        { "NaN red", { std::numeric_limits<double>::quiet_NaN(), 1, 1, 1 }, { 1, 1, 1, 1 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VeskTextEffects::forText(18, c.text, true).outlineColor, c.outline) << c.name;
}

TEST(VeskTextEffects, AlphaScalesOutlineAndShadow)
{
    // The shadow's alpha is 0.45 for opaque text, so half-transparent text gives 0.45 × 0.5 =
    // 0.225.
    const VeskTextEffects effects = VeskTextEffects::forText(18, VeskColor { 0, 0, 0, 0.5 }, true);
    EXPECT_EQ(effects.outlineColor.alpha, 0.5);
    EXPECT_DOUBLE_EQ(effects.shadowColor.alpha, 0.225);
}

TEST(VeskTextEffects, TinySizesCountAsOne)
{
    // NaN is listed because it fails every ordered comparison: a check for sizes below 1 would let
    // it through into all three lengths.
    for (double size : { 0.0, -5.0, 0.5, std::numeric_limits<double>::quiet_NaN() }) {
        const VeskTextEffects effects = VeskTextEffects::forText(size, VeskColor::black, true);
        EXPECT_DOUBLE_EQ(effects.blurRadius, 1.0 / 12) << size;
        EXPECT_DOUBLE_EQ(effects.offset.height, 1.0 / 24) << size;
        EXPECT_DOUBLE_EQ(effects.outlineWidth, 0.12) << size;
    }
}

TEST(VeskTextEffects, FittingKeepsTextAndEffectsInsideTheBounds)
{
    const VeskTextEffects effects = marginEight();
    // With 8 taken off each side, the area runs from 8 to 392 across and from 8 to 292 down. A box
    // that overruns the far edges is moved back by its own size: 392 - 100 = 292 and 292 - 20 =
    // 272.
    const VeskRect bounds(0, 0, 400, 300);
    expectEffectsRect(effects.fittedTextRect(VeskRect(-50, 10, 100, 20), bounds), 8, 10, 100, 20);
    expectEffectsRect(effects.fittedTextRect(VeskRect(390, 295, 100, 20), bounds), 292, 272, 100, 20);
    expectEffectsRect(effects.fittedTextRect(VeskRect(100, 100, 50, 20), bounds), 100, 100, 50, 20);
    // Too wide: narrowed to the area.
    expectEffectsRect(effects.fittedTextRect(VeskRect(0, 10, 600, 20), bounds), 8, 10, 384, 20);
    // Too high: never shortened, hung from the top of the area.
    expectEffectsRect(effects.fittedTextRect(VeskRect(0, 10, 100, 50), VeskRect(0, 0, 400, 30)), 8, 8, 100, 50);
    // Zero-sized box grows to one point.
    expectEffectsRect(effects.fittedTextRect(VeskRect(50, 50, 0, 0), bounds), 50, 50, 1, 1);
    // A box given with negative size is measured standardized.
    expectEffectsRect(effects.fittedTextRect(VeskRect(150, 70, -100, -20), bounds), 50, 50, 100, 20);
}

TEST(VeskTextEffects, SmallBoundsLimitTheInset)
{
    // A full inset of 8 on both sides of a 10-point bound would leave less than nothing. The inset
    // stops where one point remains: (10 - 1) / 2 = 4.5.
    const VeskTextEffects effects = marginEight();
    // Inset 4.5 (not 8): the area is (4.5, 4.5, 1, 1).
    expectEffectsRect(effects.fittedTextRect(VeskRect(0, 0, 1, 1), VeskRect(0, 0, 10, 10)), 4.5, 4.5, 1, 1);
    expectEffectsRect(effects.fittedTextRect(VeskRect(0, 0, 5, 1), VeskRect(0, 0, 10, 10)), 4.5, 4.5, 1, 1);
}

TEST(VeskTextEffects, EmptyBoundsLeaveTheBoxAlone)
{
    // Bounds without a width or a height offer no area to fit into, so the box comes back as
    // given: it is neither moved from -50 nor grown from zero size to one point.
    const VeskTextEffects effects = marginEight();
    expectEffectsRect(effects.fittedTextRect(VeskRect(5, 5, 0, 0), VeskRect(0, 0, 0, 100)), 5, 5, 0, 0);
    expectEffectsRect(effects.fittedTextRect(VeskRect(-50, 5, 10, 10), VeskRect(0, 0, 100, 0)), -50, 5, 10, 10);
    expectEffectsRect(effects.fittedTextRect(VeskRect(-50, 5, 10, 10), VeskRect::null()), -50, 5, 10, 10);
}
