// The wheel's ring: hit test, label radius and label boxes, paging, and the
// outline of a segment, checked against values worked out by hand.

#include "KivoInteraction/Wheel/WedgeShape.h"
#include "KivoInteraction/Wheel/WheelGeometry.h"
#include "KivoInteraction/Wheel/WheelPage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using kivo::WedgeShape;
using kivo::WheelGeometry;
using kivo::WheelPage;

namespace {

// Turns a clock-face angle into an offset from the ring's centre with y pointing up. Sine gives x
// and cosine gives y, so 0° is (0, distance) and 90° is (distance, 0).
QPointF geometryOffsetAt(double degreesClockwiseFromUp, double distance)
{
    const double radians = degreesClockwiseFromUp * std::numbers::pi / 180;
    return { distance * std::sin(radians), distance * std::cos(radians) };
}

struct WheelGeometryHitCase {
    int items;
    QPointF offset;
    std::optional<int> expected;
};

}

TEST(WheelGeometry, HitTestTable)
{
    // The standard ring runs from 64 to 160 with 24 of slop outside, so a hit counts up to and
    // including 184. Segment 0 is centred on straight up: with eight items it covers 337.5° up to,
    // but not including, 22.5°. With a single item any direction hits it.
    const WheelGeometryHitCase cases[] = {
        { 8, { 0, 64 }, 0 },                            // on the inner edge, straight up
        { 8, { 184, 0 }, 2 },                           // outer edge plus the slop, to the right
        { 8, { 0, 63.9 }, std::nullopt },               // inside the centre area
        { 8, { 184.1, 0 }, std::nullopt },              // beyond the slop
        { 8, geometryOffsetAt(22.5, 100), 1 },          // a border belongs to the next segment clockwise
        { 8, geometryOffsetAt(337.5, 100), 0 },
        { 8, geometryOffsetAt(337.4, 100), 7 },
        { 8, { 0, -100 }, 4 },                          // straight down
        { 8, { -100, 0 }, 6 },                          // to the left
        { 4, { 100, 0 }, 1 },                           // four segments: right is 1
        { 4, { -100, 0 }, 3 },                          // and left is 3
        { 0, { 0, 100 }, std::nullopt },                // an empty ring
        { 1, { -100, -20 }, 0 },
    };
    for (const WheelGeometryHitCase& item : cases) {
        EXPECT_EQ(WheelGeometry::standard(item.items).index(item.offset), item.expected)
            << item.items << " items at " << item.offset.x() << ", " << item.offset.y();
    }
}

TEST(WheelGeometry, AnglesAndSizes)
{
    // Three steps of 360 / 8 = 45 degrees.
    EXPECT_DOUBLE_EQ(WheelGeometry::standard(8).angle(3), 135);
    // An empty ring answers 0 instead of dividing by its item count.
    EXPECT_DOUBLE_EQ(WheelGeometry::standard(0).angle(5), 0);
    // Twice the outer radius of 160 is 320, which leaves 6 points on each side.
    EXPECT_DOUBLE_EQ(WheelGeometry::standard(8).panelSide(), 332);
    EXPECT_DOUBLE_EQ(WheelGeometry::standard(8).centerRadius(), 58);
    // The centre's radius is 6 less than the inner one: 64 gives 58. An inner radius of 4 would
    // give -2 and is held at 0.
    EXPECT_DOUBLE_EQ((WheelGeometry { 3, 4, 160, 24 }).centerRadius(), 0);

    // The first number is the centroid of a ring sector: 2/3 · (160³ - 64³) / (160² - 64²) =
    // 118.86, times sin(a) / a with a half a segment's angle. Eight items give 115.83. Wide
    // segments pull the centroid inward, to 98.29 for three, so the placement never goes below the
    // middle radius of 112.
    struct { WheelGeometry geometry; double centroid; double placement; } radii[] = {
        { WheelGeometry::standard(8), 115.83, 115.83 },
        { WheelGeometry::standard(6), 113.50, 113.50 },
        { WheelGeometry::standard(5), 111.19, 112 },
        { WheelGeometry::standard(3), 98.29, 112 },
        { WheelGeometry::standard(2), 112, 112 },       // below three items: the middle radius
        { WheelGeometry { 8, 160, 160, 24 }, 160, 160 }, // no ring: the mean
    };
    for (const auto& item : radii) {
        // The table is rounded to two decimals, hence the tolerance.
        EXPECT_NEAR(item.geometry.labelRadius(), item.centroid, 0.006) << item.geometry.itemCount;
        EXPECT_NEAR(item.geometry.labelPlacementRadius(), item.placement, 0.006) << item.geometry.itemCount;
    }
}

TEST(WheelGeometry, LabelWidthsTable)
{
    // One row for each item count, one width for each segment clockwise from the top. No label
    // gets more than 88, and segments that mirror each other left and right have equal widths,
    // such as the second and the last.
    const std::vector<std::vector<double>> widths = {
        { 88 },
        { 88, 88 },
        { 88, 73.89, 73.89 },
        { 88, 81.39, 88, 81.39 },
        { 88, 74.95, 82.64, 82.64, 74.95 },
        { 87.18, 70.44, 70.44, 87.18, 70.44, 70.44 },
        { 71.43, 67.85, 70.15, 80.9, 80.9, 70.15, 67.85 },
        { 59.9, 59.9, 73.74, 59.9, 59.9, 59.9, 73.74, 59.9 },
    };
    for (std::size_t count = 1; count <= widths.size(); ++count) {
        const WheelGeometry geometry = WheelGeometry::standard(static_cast<int>(count));
        for (std::size_t index = 0; index < count; ++index)
            EXPECT_NEAR(geometry.labelWidth(static_cast<int>(index)), widths[count - 1][index], 0.006) << count << " items, segment " << index;
    }
}

TEST(WheelPage, CutsTable)
{
    using E = WheelPage::Entry;
    // Both ends are included: ops(0, 6) makes seven entries.
    auto ops = [](int from, int to) {
        std::vector<E> entries;
        for (int index = from; index <= to; ++index)
            entries.push_back(E::operation(index));
        return entries;
    };
    // Takes the list by value, so a case can add its navigation entries without touching another
    // one.
    auto with = [](std::vector<E> entries, std::initializer_list<E> tail) {
        entries.insert(entries.end(), tail);
        return entries;
    };
    // Up to eight operations fit one page without navigation. Beyond that the first page has seven
    // and "more", a middle page six between "back" and "more", and the last up to seven and
    // "back". So 14 make 7 + 7 on two pages, while 15 make 7 + 6 + 2 on three. A negative count is
    // treated as none.
    struct { int count; int page; std::vector<E> entries; int index; int pages; std::optional<std::string> label; } cases[] = {
        { 0, 0, {}, 0, 1, std::nullopt },
        { 8, 3, ops(0, 7), 0, 1, std::nullopt },
        { 9, 0, with(ops(0, 6), { E::more() }), 0, 2, "1 / 2" },
        { 9, 1, with(ops(7, 8), { E::back() }), 1, 2, "2 / 2" },
        { 9, 5, with(ops(7, 8), { E::back() }), 1, 2, "2 / 2" },   // clamped up
        { 9, -1, with(ops(0, 6), { E::more() }), 0, 2, "1 / 2" },  // clamped down
        { 14, 1, with(ops(7, 13), { E::back() }), 1, 2, "2 / 2" },
        { 15, 0, with(ops(0, 6), { E::more() }), 0, 3, "1 / 3" },
        { 15, 1, with(ops(7, 12), { E::back(), E::more() }), 1, 3, "2 / 3" },
        { 15, 2, with(ops(13, 14), { E::back() }), 2, 3, "3 / 3" },
        { 20, 2, with(ops(13, 19), { E::back() }), 2, 3, "3 / 3" },
        { -4, 0, {}, 0, 1, std::nullopt },
    };
    for (const auto& item : cases) {
        const WheelPage page = WheelPage::make(item.count, item.page);
        // The order of entries counts as well: "back" comes before "more", after the operations.
        EXPECT_EQ(page.entries, item.entries) << item.count << " operations, page " << item.page;
        EXPECT_EQ(page.pageIndex, item.index) << item.count;
        EXPECT_EQ(page.pageCount, item.pages) << item.count;
        EXPECT_EQ(page.pageLabel(), item.label) << item.count;
        // Whatever the count, a page never asks for more segments than the ring draws.
        EXPECT_LE(page.entries.size(), 8u);
    }
}

TEST(WedgeShape, OutlineStaysInItsSegmentWithAGap)
{
    const QRectF box(0, 0, 332, 332);
    const QPointF centre = box.center();
    // Three gives wide segments and eight narrow ones, where gap and corners take up much more of
    // the shape.
    for (int count : { 3, 8 }) {
        const WheelGeometry geometry = WheelGeometry::standard(count);
        for (int index = 0; index < count; ++index) {
            const QPainterPath path = WedgeShape { geometry, index, 6, 12 }.path(box);
            // Fatal, as an empty path has no outline to walk along below.
            ASSERT_FALSE(path.isEmpty());
            // The middle of the segment is inside; the ring's centre, the
            // border with the next segment and points beyond the outer radius are not.
            const double middle = (360.0 / count * index) * std::numbers::pi / 180 - std::numbers::pi / 2;
            // Half a segment further clockwise. The angles here are a painter's, with 0 to the
            // right and y pointing down, which is why the middle has a quarter turn taken off.
            const double border = middle + std::numbers::pi / count;
            auto at = [&](double radius, double theta) { return centre + QPointF(radius * std::cos(theta), radius * std::sin(theta)); };
            EXPECT_TRUE(path.contains(at(112, middle))) << count << "/" << index;
            EXPECT_FALSE(path.contains(centre));
            EXPECT_FALSE(path.contains(at(112, border))) << "the gap between neighbours";
            EXPECT_FALSE(path.contains(at(161, middle)));
            EXPECT_FALSE(path.contains(at(63, middle)));
            // Every point of the outline keeps 3 points (half the gap) from the border line.
            for (double t = 0; t <= 1; t += 0.01) {
                const QPointF p = path.pointAtPercent(t) - centre;
                // The cross product with the border's unit vector is the distance to the whole
                // line through the centre, on both sides of it.
                const double distanceToBorder = std::abs(p.x() * std::sin(border) - p.y() * std::cos(border));
                // The dot product tells which half of that line a point lies along. Only the half
                // running outward is the border, so points with a negative value are skipped.
                const double along = p.x() * std::cos(border) + p.y() * std::sin(border);
                if (along > 0)
                    EXPECT_GE(distanceToBorder, 3 - 0.05) << count << "/" << index << " at " << t;
            }
        }
    }
}

TEST(WedgeShape, CornerRadiusAndEmptyCases)
{
    const QRectF box(0, 0, 332, 332);
    // 12 is asked for but the inner arc is too short. The value equals 64 · (π/8 - asin(3/64)) / 2
    // = 64 · 0.3458 / 2 = 11.07, where 3 is half the gap. With three segments the same sum gives
    // 32.01, so 12 stands.
    EXPECT_NEAR((WedgeShape { WheelGeometry::standard(8), 0, 6, 12 }).effectiveCornerRadius(), 11.07, 0.01);
    EXPECT_DOUBLE_EQ((WedgeShape { WheelGeometry::standard(3), 0, 6, 12 }).effectiveCornerRadius(), 12);
    EXPECT_DOUBLE_EQ((WedgeShape { WheelGeometry::standard(3), 0, 6, -5 }).effectiveCornerRadius(), 0);
    // Half of 160 - 64 = 96. With two segments the inner arc would allow 48.76, so here the ring's
    // thickness sets the limit.
    EXPECT_DOUBLE_EQ((WedgeShape { WheelGeometry::standard(2), 0, 6, 100 }).effectiveCornerRadius(), 48); // half the ring
    EXPECT_NEAR((WedgeShape { WheelGeometry::standard(3), 0, 6, 100 }).effectiveCornerRadius(), 32.01, 0.01); // the inner limit
    EXPECT_NEAR((WedgeShape { WheelGeometry::standard(8), 0, 6, 100 }).effectiveCornerRadius(), 11.07, 0.01); // the inner limit
    // An inner radius of 0, a ring without thickness and a ring without items each give an empty
    // path rather than a degenerate one.
    EXPECT_TRUE((WedgeShape { WheelGeometry { 8, 0, 160, 24 }, 0, 6, 12 }).path(box).isEmpty());
    EXPECT_TRUE((WedgeShape { WheelGeometry { 8, 160, 160, 24 }, 0, 6, 12 }).path(box).isEmpty());
    EXPECT_TRUE((WedgeShape { WheelGeometry::standard(0), 0, 6, 12 }).path(box).isEmpty());
    // Sharp corners reach closer to the sharp corner point than rounded ones.
    const QPainterPath sharp = WedgeShape { WheelGeometry::standard(3), 0, 6, 0 }.path(box);
    const QPainterPath round = WedgeShape { WheelGeometry::standard(3), 0, 6, 12 }.path(box);
    // One point inside the outer radius and 0.03 rad past the border at 60° left of up. That is
    // about 159 · 0.03 = 4.8 from the border, beyond the 3 of the gap and so within the sharp
    // shape, but in the part that a corner of radius 12 cuts away.
    const QPointF nearCorner = box.center() + QPointF(159 * std::cos(-std::numbers::pi / 2 - std::numbers::pi / 3 + 0.03),
                                                      159 * std::sin(-std::numbers::pi / 2 - std::numbers::pi / 3 + 0.03));
    EXPECT_TRUE(sharp.contains(nearCorner));
    EXPECT_FALSE(round.contains(nearCorner));
}
