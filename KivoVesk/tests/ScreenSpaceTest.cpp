/*
 * Checks how ScreenSpace converts between AppKit coordinates, whose y grows upward, CG
 * coordinates, whose y grows downward, and pixels counted from the display's top left corner. Each
 * display is built from an id, its frame in both spaces and a scale. Most cases convert known
 * rectangles or points there and back; the last pins down equality.
 */
#include "KivoVesk/ScreenSpace.h"

#include <gtest/gtest.h>

using kivo::ScreenSpace;

namespace {

void expectScreenRect(const QRectF& actual, const QRectF& expected)
{
    EXPECT_DOUBLE_EQ(actual.x(), expected.x());
    EXPECT_DOUBLE_EQ(actual.y(), expected.y());
    EXPECT_DOUBLE_EQ(actual.width(), expected.width());
    EXPECT_DOUBLE_EQ(actual.height(), expected.height());
}

}

TEST(ScreenSpace, PrimaryRetinaDisplayConvertsBothWays)
{
    const ScreenSpace space(1, QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 900), 2);
    // The top edge is at 700 + 100 = 800, so it lies 900 - 800 = 100 below the display's top, or
    // 200 pixels at scale 2.
    const QRectF appKit(100, 700, 200, 100);
    expectScreenRect(space.cgRect(appKit), QRectF(100, 100, 200, 100));
    expectScreenRect(space.pixelRect(appKit), QRectF(200, 200, 400, 200));
    expectScreenRect(space.flippedRect(QRectF(200, 200, 400, 200)), appKit);
    expectScreenRect(space.appKitRect(QRectF(100, 100, 200, 100)), appKit);
}

TEST(ScreenSpace, SecondDisplayOffsetInBothSpaces)
{
    const ScreenSpace space(2, QRectF(1440, 0, 1920, 1080), QRectF(1440, -180, 1920, 1080), 1);
    EXPECT_EQ(space.pixelPoint(QPointF(1540, 980)), QPointF(100, 100));
    EXPECT_EQ(space.appKitPoint(QPointF(100, 100)), QPointF(1540, 980));
    expectScreenRect(space.cgRectFromPixels(QRectF(0, 0, 1920, 1080)), QRectF(1440, -180, 1920, 1080));
}

TEST(ScreenSpace, ResultsAreStandardizedAndRoundTripAtFractionalScale)
{
    const ScreenSpace space(3, QRectF(-1366, 200, 1366, 768), QRectF(-1366, 112, 1366, 768), 1.5);
    const QRectF reversed(-200, 600, -100, -50); // the same as (-300, 550, 100, 50)
    // The frame's top is at 200 + 768 = 968, so x = (-300 + 1366) * 1.5 = 1599 and y = (968 - 600)
    // * 1.5 = 552.
    const QRectF pixels = space.pixelRect(reversed);
    EXPECT_GE(pixels.width(), 0);
    EXPECT_GE(pixels.height(), 0);
    expectScreenRect(pixels, space.pixelRect(QRectF(-300, 550, 100, 50)));
    expectScreenRect(space.flippedRect(pixels), QRectF(-300, 550, 100, 50));
    expectScreenRect(space.pixelRectFromCG(space.cgRectFromPixels(QRectF(3, 9, 30, 12))), QRectF(3, 9, 30, 12));
}

TEST(ScreenSpace, EqualityComparesFramesAsRectangles)
{
    const ScreenSpace a(1, QRectF(0, 0, 100, 50), QRectF(0, 0, 100, 50), 2);
    // Normalized, this negative-sized frame covers (0, 0, 100, 50) as well.
    EXPECT_EQ(a, ScreenSpace(1, QRectF(100, 50, -100, -50), QRectF(0, 0, 100, 50), 2));
    EXPECT_NE(a, ScreenSpace(2, QRectF(0, 0, 100, 50), QRectF(0, 0, 100, 50), 2));
    EXPECT_NE(a, ScreenSpace(1, QRectF(0, 0, 100, 50), QRectF(0, 0, 100, 50), 1));
    EXPECT_NE(a, ScreenSpace(1, QRectF(0, 0, 100, 50), QRectF(0, 1, 100, 50), 2));
}
