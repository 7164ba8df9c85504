/*
 * Fixes the rules of VeskRect that other geometry code builds on. A rectangle may be stored with a
 * negative size; its edge accessors, union, intersection, containment and equality work on the
 * standardized form, while isEmpty() looks at the raw size. The null rectangle is a separate value
 * meaning no area at all, and differs from a zero rectangle, which still has a position.
 */
#include "KivoVesk/VeskGeometryTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kivo;

namespace {

constexpr double typesNotANumber = std::numeric_limits<double>::quiet_NaN();

// Reads the stored fields directly, so a result that was not standardized shows up. Null results
// are checked with isNull() instead.
void expectRect(const VeskRect& actual, double x, double y, double width, double height)
{
    EXPECT_DOUBLE_EQ(actual.origin.x, x);
    EXPECT_DOUBLE_EQ(actual.origin.y, y);
    EXPECT_DOUBLE_EQ(actual.size.width, width);
    EXPECT_DOUBLE_EQ(actual.size.height, height);
}

}

TEST(VeskGeometryTypes, StandardizedMovesTheOriginToTheMinimumCorner)
{
    // Going left 40 from 100 and up 30 from 50 gives x 60 to 100 and y 20 to 50. The accessors
    // report those values although the stored size stays negative.
    const VeskRect rect(100, 50, -40, -30);
    expectRect(rect.standardized(), 60, 20, 40, 30);
    EXPECT_EQ(rect.minX(), 60);
    EXPECT_EQ(rect.maxX(), 100);
    EXPECT_EQ(rect.midX(), 80);
    EXPECT_EQ(rect.minY(), 20);
    EXPECT_EQ(rect.maxY(), 50);
    EXPECT_EQ(rect.width(), 40);
    EXPECT_EQ(rect.height(), 30);
}

// A running union can start from null without pulling in the origin, as starting from zero would.
TEST(VeskGeometryTypes, NullRectangleIsTheIdentityOfUnionAndHoldsNothing)
{
    const VeskRect null = VeskRect::null();
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(null.isEmpty());
    EXPECT_FALSE(VeskRect::zero().isNull());
    EXPECT_NE(null, VeskRect::zero());
    EXPECT_EQ(null, VeskRect::null());
    EXPECT_FALSE(null.contains(VeskPoint { 0, 0 }));

    expectRect(null.united(VeskRect(1, 2, 3, 4)), 1, 2, 3, 4);
    expectRect(VeskRect(1, 2, 3, 4).united(null), 1, 2, 3, 4);
    EXPECT_TRUE(null.united(null).isNull());
    // A zero rectangle is a real rectangle: it pulls the union to the origin.
    expectRect(VeskRect::zero().united(VeskRect(10, 10, 5, 5)), 0, 0, 15, 15);
}

TEST(VeskGeometryTypes, UnionAndIntersectionStandardizeFirst)
{
    // The first rectangle covers 0 to 10 on both axes and the second reaches 25 across and 35
    // down, hence a union of 25 by 35 from the origin.
    expectRect(VeskRect(10, 10, -10, -10).united(VeskRect(20, 30, 5, 5)), 0, 0, 25, 35);
    expectRect(VeskRect(0, 0, 10, 10).intersected(VeskRect(5, 5, 10, 10)), 5, 5, 5, 5);
    expectRect(VeskRect(10, 10, -10, -10).intersected(VeskRect(5, 5, 10, 10)), 5, 5, 5, 5);
    EXPECT_TRUE(VeskRect(0, 0, 10, 10).intersected(VeskRect(20, 20, 1, 1)).isNull());
    // Touching edges meet in a line, which does not count as overlapping.
    expectRect(VeskRect(0, 0, 10, 10).intersected(VeskRect(10, 0, 5, 5)), 10, 0, 0, 5);
    // intersected() still returns a rectangle of zero width here, not null, so a null check alone
    // does not tell whether two rectangles overlap.
    EXPECT_FALSE(VeskRect(0, 0, 10, 10).intersects(VeskRect(10, 0, 5, 5)));
    EXPECT_TRUE(VeskRect(0, 0, 10, 10).intersects(VeskRect(9, 0, 5, 5)));
}

// A negative width counts as empty even though standardizing would give it an area; callers that
// accept inside-out rectangles have to standardize first.
TEST(VeskGeometryTypes, EmptinessFollowsTheRawSize)
{
    struct Case {
        VeskRect rect;
        bool empty;
    } cases[] = {
        { VeskRect(0, 0, 0, 0), true },
        { VeskRect(0, 0, 10, 0), true },
        { VeskRect(0, 0, -10, 5), true },
        { VeskRect(0, 0, 10, 5), false },
        { VeskRect::null(), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rect.isEmpty(), c.empty) << c.rect.size.width << "x" << c.rect.size.height;
}

// Leaving out the maximum edges lets neighbouring rectangles share an edge without both holding
// its points. Comparisons with NaN are false, so such a point is outside.
TEST(VeskGeometryTypes, ContainsIncludesMinimumEdgesOnly)
{
    const VeskRect rect(0, 0, 10, 10);
    struct Case {
        VeskPoint point;
        bool inside;
    } cases[] = {
        { { 0, 0 }, true }, { { 9.999, 9.999 }, true }, { { 10, 5 }, false }, { { 5, 10 }, false },
        { { -0.001, 5 }, false }, { { typesNotANumber, 5 }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(rect.contains(c.point), c.inside) << c.point.x << "," << c.point.y;
    EXPECT_TRUE(VeskRect(10, 10, -10, -10).contains(VeskPoint { 0, 0 }));
}

// An inset of 5 from both sides of a width of 10 leaves 0, which is still a rectangle; 5.5 would
// leave -1 and gives null. Negative insets grow it.
TEST(VeskGeometryTypes, InsetPastItsSizeGivesNull)
{
    expectRect(VeskRect(0, 0, 10, 20).insetBy(2, 3), 2, 3, 6, 14);
    expectRect(VeskRect(0, 0, 10, 20).insetBy(-2, -2), -2, -2, 14, 24);
    expectRect(VeskRect(0, 0, 10, 20).insetBy(5, 0), 5, 0, 0, 20);
    EXPECT_TRUE(VeskRect(0, 0, 10, 20).insetBy(5.5, 0).isNull());
}

TEST(VeskGeometryTypes, IntegralHoldsTheWholeRectangle)
{
    // Minimum edges round down and maximum edges round up: x 0.5 to 10.6 becomes 0 to 11, and y
    // 1.2 to 4.5 becomes 1 to 5. Rounding the size by itself could cut off part of the area.
    expectRect(VeskRect(0.5, 1.2, 10.1, 3.3).integral(), 0, 1, 11, 4);
    expectRect(VeskRect(-0.5, -0.5, 1, 1).integral(), -1, -1, 2, 2);
    EXPECT_TRUE(VeskRect::null().integral().isNull());
}

TEST(VeskGeometryTypes, EqualityComparesStandardizedRectangles)
{
    EXPECT_EQ(VeskRect(10, 10, -5, -5), VeskRect(5, 5, 5, 5));
    EXPECT_EQ(VeskRect(-0.0, 0, 1, 1), VeskRect(0, 0, 1, 1));
    EXPECT_NE(VeskRect(0, 0, 1, 1), VeskRect(0, 0, 1, 2));
    // NaN is unequal to itself, so a rectangle holding one does not even equal its twin.
    EXPECT_NE(VeskRect(typesNotANumber, 0, 1, 1), VeskRect(typesNotANumber, 0, 1, 1));
}
