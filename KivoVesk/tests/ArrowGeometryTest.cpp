#include "KivoVesk/ArrowGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kivo {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct MetricsCase {
    double length;
    double lineWidth;
    ArrowGeometry::Metrics expected;
};

TEST(ArrowGeometryMetrics, Table)
{
    const MetricsCase cases[] = {
        // The worked example: head 21.5, barbs 18.275, neck 5, tail 1.25, corners 1.5.
        { 200, 5, { 5, 1.25, 21.5, 18.275, 1.5 } },
        // A short arrow: the head takes 0.45 of the length and the neck narrows.
        { 20, 5, { 0.6 * 7.65, 0.25 * 0.6 * 7.65, 9, 7.65, 0.72 } },
        // A fat arrow: the corner radius stops at 3 and the tail at 0.25 of the neck.
        { 1000, 40, { 40, 10, 144, 122.4, 3 } },
        // Widths under half a point (and NaN) draw as half a point; the tail never
        // goes below 1 point unless the neck itself is narrower.
        { 200, 0.2, { 0.5, 0.3, 5.75, 4.8875, 0.15 } },
        { 200, nan, { 0.5, 0.3, 5.75, 4.8875, 0.15 } },
    };
    for (const MetricsCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << ", width " << c.lineWidth);
        const ArrowGeometry::Metrics m = ArrowGeometry::metrics(c.length, c.lineWidth);
        EXPECT_NEAR(m.headLength, c.expected.headLength, 1e-12);
        EXPECT_NEAR(m.headWidth, c.expected.headWidth, 1e-12);
        EXPECT_NEAR(m.neckWidth, c.expected.neckWidth, 1e-12);
        EXPECT_NEAR(m.tailWidth, c.expected.tailWidth, 1e-12);
        EXPECT_NEAR(m.cornerRadius, c.expected.cornerRadius, 1e-12);
    }
}

TEST(ArrowGeometryPath, OutlineOfTheWorkedExample)
{
    const QPainterPath path = ArrowGeometry::path({ 0, 0 }, { 200, 0 }, 5);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(path.fillRule(), Qt::WindingFill);

    // Starts at P0 on the tail and runs straight towards the neck N1 = (178.5, -2.5),
    // stopping 1.5 points short of it for the rounded corner.
    const QPainterPath::Element start = path.elementAt(0);
    EXPECT_TRUE(start.isMoveTo());
    EXPECT_NEAR(start.x, 0, 1e-12);
    EXPECT_NEAR(start.y, -0.625, 1e-12);
    const QPainterPath::Element beforeNeck = path.elementAt(1);
    EXPECT_TRUE(beforeNeck.isLineTo());
    const double a = std::hypot(178.5, 1.875);
    EXPECT_NEAR(beforeNeck.x, 178.5 - 1.5 * 178.5 / a, 1e-9);
    EXPECT_NEAR(beforeNeck.y, -2.5 + 1.5 * 1.875 / a, 1e-9);

    // Inside: the shaft, the head, the rounded tail; outside: beside the shaft, past the tip,
    // beyond the barbs.
    EXPECT_TRUE(path.contains(QPointF(1, 0)));
    EXPECT_TRUE(path.contains(QPointF(100, 1.5)));
    EXPECT_TRUE(path.contains(QPointF(179, 8.5)));
    EXPECT_TRUE(path.contains(QPointF(199.5, 0)));
    EXPECT_FALSE(path.contains(QPointF(100, 2)));
    EXPECT_FALSE(path.contains(QPointF(200.5, 0)));
    EXPECT_FALSE(path.contains(QPointF(179, 9.2)));
    EXPECT_FALSE(path.contains(QPointF(-0.4, 0)));
}

TEST(ArrowGeometryPath, FollowsTheDirectionOfTheArrow)
{
    // The same arrow pointing down from (10, 20): the outline turned a quarter turn
    // clockwise (y grows downward) and moved to the start.
    const QPainterPath along = ArrowGeometry::path({ 0, 0 }, { 200, 0 }, 5);
    const QPainterPath down = ArrowGeometry::path({ 10, 20 }, { 10, 220 }, 5);
    ASSERT_EQ(along.elementCount(), down.elementCount());
    for (int i = 0; i < along.elementCount(); ++i) {
        const QPainterPath::Element e = along.elementAt(i);
        const QPainterPath::Element d = down.elementAt(i);
        EXPECT_NEAR(d.x, 10 - e.y, 1e-9);
        EXPECT_NEAR(d.y, 20 + e.x, 1e-9);
    }
    EXPECT_TRUE(down.contains(QPointF(10, 215)));
    EXPECT_FALSE(down.contains(QPointF(18, 100)));
}

TEST(ArrowGeometryPath, EmptyWhenItCannotBeDrawn)
{
    EXPECT_TRUE(ArrowGeometry::path({ 0, 0 }, { 0, 0 }, 5).isEmpty());
    EXPECT_TRUE(ArrowGeometry::path({ 3, 4 }, { 3, 4 }, 5).isEmpty());
    EXPECT_TRUE(ArrowGeometry::path({ nan, 0 }, { 10, 0 }, 5).isEmpty());
    EXPECT_TRUE(ArrowGeometry::path({ 0, 0 }, { inf, 0 }, 5).isEmpty());
    EXPECT_TRUE(ArrowGeometry::path({ 0, 0 }, { 10, 0 }, nan).isEmpty());
    EXPECT_TRUE(ArrowGeometry::path({ 0, 0 }, { 10, 0 }, inf).isEmpty());
    // Finite ends so far apart that their distance overflows.
    EXPECT_TRUE(ArrowGeometry::path({ -1e308, 0 }, { 1e308, 0 }, 5).isEmpty());
    // A very thin arrow still has an outline of half a point.
    EXPECT_FALSE(ArrowGeometry::path({ 0, 0 }, { 10, 0 }, 0).isEmpty());
}

}
}
