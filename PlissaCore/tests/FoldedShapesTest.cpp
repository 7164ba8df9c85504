/*
 * Checks the dog-ear outlines, the flap polygons, the tint palette and the painted tile against
 * worked numbers. The shape tests flatten a path into its element points and compare them by
 * index, so they depend on the order in which the outline is built: start of the top edge, start
 * of the cut, end of the cut. The tile tests first compare the computed geometry, then paint into
 * an off-screen image and read single pixels. They share the appearance override, which renderTile
 * sets before painting and clears again before it returns.
 */
#include "PlissaCore/DogEar.h"
#include "PlissaCore/DogEarShape.h"
#include "PlissaCore/FoldedTile.h"
#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/TileTint.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Curves add their control points as elements too, so an index names a corner only while no curve
// comes before it. That is why the tests read just the first three points and the last one.
std::vector<QPointF> elementPoints(const QPainterPath& path)
{
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
    return points;
}

void expectPoint(const QPointF& actual, double x, double y)
{
    EXPECT_NEAR(actual.x(), x, 1e-9);
    EXPECT_NEAR(actual.y(), y, 1e-9);
}

}

TEST(DogEarShape, OutlineOfAHundredBySixty)
{
    const QPainterPath path = DogEarShape(30, 12).path(QRectF(0, 0, 100, 60));
    const auto p = elementPoints(path);
    // move, 2 lines, line, quad(2 pts), line, quad, line, quad => first and last are (12, 0).
    ASSERT_GE(p.size(), 4u);
    // The outline starts one radius in from the left, at x = 12. The cut leaves the top edge at
    // 100 - 30 = 70 and meets the right edge at y = 30.
    expectPoint(p[0], 12, 0);
    expectPoint(p[1], 70, 0);
    expectPoint(p[2], 100, 30);
    expectPoint(p.back(), 12, 0);
    // The cut corner is outside, the rounded corners are not square.
    EXPECT_FALSE(path.contains(QPointF(99, 1)));
    // The cut is the line x - y = 70. (75, 10) gives 65 and is inside, while (80, 5) gives 75 and
    // is cut away.
    EXPECT_TRUE(path.contains(QPointF(75, 10)));
    EXPECT_FALSE(path.contains(QPointF(80, 5)));
    EXPECT_FALSE(path.contains(QPointF(0.5, 59.5)));
    EXPECT_TRUE(path.contains(QPointF(50, 30)));
}

TEST(DogEarShape, ClampsAndInsets)
{
    struct Case {
        QRectF rect;
        double size, radius, inset;
        double expectFirstX, expectCutStartX, expectCutEndY;
    };
    // In the second case the inset rectangle spans 4 to 96. A leg of 10 - 4 * 0.5858 = 7.657 keeps
    // the new diagonal exactly 4 from the old one: the cut starts at 88.343, so x - y drops from
    // 90 to 84.343, which is 4 * sqrt 2.
    const Case cases[] = {
        // Radius larger than half the shorter side -> half of it (20); size larger than 40 -> 40.
        { QRectF(0, 0, 100, 40), 80, 50, 0, 20, 60, 40 },
        // Inset 4, radius 3 -> 0; fold legs 10 - 4 * (2 - sqrt 2).
        { QRectF(0, 0, 100, 60), 10, 3, 4, 4, 96 - 7.656854249492381, 4 + 7.656854249492381 },
    };
    for (const Case& c : cases) {
        const auto p = elementPoints(DogEarShape(c.size, c.radius).inset(c.inset).path(c.rect));
        ASSERT_GE(p.size(), 3u);
        EXPECT_NEAR(p[0].x(), c.expectFirstX, 1e-9);
        EXPECT_NEAR(p[1].x(), c.expectCutStartX, 1e-9);
        EXPECT_NEAR(p[2].y(), c.expectCutEndY, 1e-9);
    }
}

TEST(DogEarShape, EmptyWhenNothingIsLeft)
{
    EXPECT_TRUE(DogEarShape(10, 4).path(QRectF(0, 0, 0, 50)).isEmpty());
    EXPECT_TRUE(DogEarShape(10, 4).path(QRectF(0, 0, 50, 0)).isEmpty());
    // An inset of 10 on both sides uses up the width of 20 exactly and must give an empty path. At
    // 9.9 a strip 0.2 wide is left, which must still be drawn.
    EXPECT_TRUE(DogEarShape(10, 4).inset(10).path(QRectF(0, 0, 20, 50)).isEmpty());
    EXPECT_FALSE(DogEarShape(10, 4).inset(9.9).path(QRectF(0, 0, 20, 50)).isEmpty());
}

TEST(DogEarShape, InsetsAccumulate)
{
    const DogEarShape twice = DogEarShape(10, 6).inset(2).inset(2);
    const DogEarShape once = DogEarShape(10, 6).inset(4);
    // Insets add up to 2 + 2 = 4 while size and radius stay as given. They are reduced only when
    // the path is built; shrinking them at each step as well would count the inset twice.
    EXPECT_EQ(twice.insetAmount, 4);
    EXPECT_EQ(twice.size, 10);
    EXPECT_EQ(twice.cornerRadius, 6);
    EXPECT_EQ(twice.path(QRectF(0, 0, 80, 50)), once.path(QRectF(0, 0, 80, 50)));
}

TEST(DogEar, RightToLeftMirrorsCutAndFlap)
{
    const QRectF rect(0, 0, 100, 60);
    const QPainterPath ltr = DogEar::clipPath(rect, 20, 8, Qt::LeftToRight);
    const QPainterPath rtl = DogEar::clipPath(rect, 20, 8, Qt::RightToLeft);
    EXPECT_FALSE(ltr.contains(QPointF(98, 2)));
    // Inside despite the radius of 8: the corner's centre is (8, 8), and (3, 3) is 7.07 away from
    // it.
    EXPECT_TRUE(ltr.contains(QPointF(3, 3)));
    EXPECT_FALSE(rtl.contains(QPointF(2, 2)));
    EXPECT_TRUE(rtl.contains(QPointF(97, 3)));

    const QPolygonF flapLtr = DogEar::flap(rect, 20, Qt::LeftToRight);
    // The third corner, (80, 20), is the cut-off corner (100, 0) mirrored across the cut. Polygons
    // compare point by point, so the order of the corners is fixed here too.
    EXPECT_EQ(flapLtr, QPolygonF({ QPointF(80, 0), QPointF(80, 20), QPointF(100, 20) }));
    const QPolygonF shadeLtr = DogEar::flapShade(rect, 20, Qt::LeftToRight);
    // The shade keeps the flap's top point but covers only the right half of its lower edge, from
    // 90 to 100.
    EXPECT_EQ(shadeLtr, QPolygonF({ QPointF(80, 0), QPointF(90, 20), QPointF(100, 20) }));
    const QPolygonF flapRtl = DogEar::flap(rect, 20, Qt::RightToLeft);
    // Right to left turns every x into 100 - x, so 80, 90 and 100 become 20, 10 and 0, and y
    // stays.
    EXPECT_EQ(flapRtl, QPolygonF({ QPointF(20, 0), QPointF(20, 20), QPointF(0, 20) }));
    const QPolygonF shadeRtl = DogEar::flapShade(rect, 20, Qt::RightToLeft);
    EXPECT_EQ(shadeRtl, QPolygonF({ QPointF(20, 0), QPointF(10, 20), QPointF(0, 20) }));
}

TEST(DogEar, FlapKeepsFullSizeOnSmallViews)
{
    // Shorter side 10 clamps the cut, but the flap is still 16 x 16.
    const QRectF rect(0, 0, 40, 10);
    EXPECT_EQ(DogEar::flap(rect, 16, Qt::LeftToRight).boundingRect(), QRectF(24, 0, 16, 16));
    const auto p = elementPoints(DogEar::clipPath(rect, 16, 0, Qt::LeftToRight));
    // The cut is limited to 10 and starts at 40 - 10 = 30, whereas the flap above starts at 40 -
    // 16 = 24.
    EXPECT_NEAR(p[1].x(), 30, 1e-9);
}

TEST(TileTint, PaletteMatchesTheTable)
{
    struct Row {
        TileTint tint;
        double fold[3];
        double light[3];
    };
    const Row rows[] = {
        { TileTint::cobalt, { 0.00, 47.31, 219.73 }, { 141.00, 180.00, 255.00 } },
        { TileTint::sky, { 0.00, 95.72, 207.47 }, { 176.17, 215.71, 255.00 } },
        { TileTint::coral, { 203.76, 49.04, 46.40 }, { 255.00, 203.59, 213.21 } },
        { TileTint::kivo, { 217.99, 168.45, 15.56 }, { 255.00, 244.70, 205.59 } },
        { TileTint::green, { 0.00, 122.15, 69.17 }, { 202.23, 225.34, 191.02 } },
        { TileTint::navy, { 0.00, 0.00, 35.70 }, { 81.51, 90.46, 104.54 } },
        { TileTint::graphite, { 94.03, 100.00, 119.08 }, { 207.18, 214.05, 221.60 } },
    };
    for (const Row& row : rows) {
        const RGB fold = TileTints::foldRGB(row.tint);
        const RGB light = TileTints::highlightRGB(row.tint);
        SCOPED_TRACE(static_cast<int>(row.tint));
        // Channels are fractions of 1 and the table has two decimals on a scale of 255. Rounding
        // can be off by 0.005, which 0.006 just allows.
        EXPECT_NEAR(fold.red * 255, row.fold[0], 0.006);
        EXPECT_NEAR(fold.green * 255, row.fold[1], 0.006);
        EXPECT_NEAR(fold.blue * 255, row.fold[2], 0.006);
        EXPECT_NEAR(light.red * 255, row.light[0], 0.006);
        EXPECT_NEAR(light.green * 255, row.light[1], 0.006);
        EXPECT_NEAR(light.blue * 255, row.light[2], 0.006);
    }
    EXPECT_EQ(TileTints::glyphRGB(TileTint::kivo), RGB::from255(11, 20, 51));
    // This loop takes in a tint newly added to allCases, but its fold and highlight are checked
    // only once it has a row above.
    for (TileTint tint : TileTints::allCases)
        if (tint != TileTint::kivo)
            EXPECT_EQ(TileTints::glyphRGB(tint), RGB::white);
}

TEST(FoldedTile, GeometryOfAFiftySixPointTile)
{
    const FoldedTileGeometry g = FoldedTileGeometry::forSize(56);
    EXPECT_DOUBLE_EQ(g.cornerRadius, 12.6);
    EXPECT_DOUBLE_EQ(g.foldLeg, 13);
    EXPECT_DOUBLE_EQ(g.glyphPointSize, 33.6);
    // The fold starts at 56 - 13 = 43. The corners come in another order than in DogEar::flap,
    // with the right end of the cut second, and the comparison notices the difference.
    EXPECT_EQ(g.flap, QPolygonF({ QPointF(43, 0), QPointF(56, 13), QPointF(43, 13) }));
    const auto h = elementPoints(g.highlight);
    expectPoint(h[0], 43, 0);
    expectPoint(h[1], 56, 13);
    expectPoint(h[2], 56, 12.6);
}

namespace {
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
        && std::abs(a.blue() - b.blue()) <= 2 && std::abs(a.alpha() - b.alpha()) <= 2;
}

QImage renderTile(TileTint tint, bool increasedContrast, AppearanceMatch appearance)
{
    PlissaAppearance::setOverride(appearance);
    QImage image(56, 56, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents. Clearing it lets the test see by alpha 0 that the
    // rounded corner was left unpainted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    FoldedTile::paint(painter, QPointF(0, 0), 56, "plus", tint, increasedContrast);
    // The painter has to let go of the image before the image is returned.
    painter.end();
    PlissaAppearance::setOverride(std::nullopt);
    return image;
}
}

TEST(FoldedTile, DrawsBaseFoldAndGlyphInTheTintColours)
{
    const QImage cobalt = renderTile(TileTint::cobalt, false, AppearanceMatch::light);
    // The glyph box is 33.6 wide and centred, so it spans 11.2 to 44.8. This pixel lies outside it
    // and far from the fold, and shows the bare base colour.
    EXPECT_EQ(cobalt.pixelColor(10, 45).rgb(), QColor(43, 75, 255).rgb()); // base
    EXPECT_EQ(cobalt.pixelColor(46, 11).rgb(), TileTints::foldRGB(TileTint::cobalt).color().rgb()); // flap
    EXPECT_PRED2(near, cobalt.pixelColor(28, 28), QColor(Qt::white)); // plus glyph centre
    EXPECT_EQ(cobalt.pixelColor(0, 0).alpha(), 0); // rounded corner clipped

    const QImage kivoTile = renderTile(TileTint::kivo, false, AppearanceMatch::light);
    EXPECT_PRED2(near, kivoTile.pixelColor(28, 28), QColor(11, 20, 51));

    // Tiles do not change with the appearance.
    EXPECT_EQ(renderTile(TileTint::green, false, AppearanceMatch::dark),
        renderTile(TileTint::green, false, AppearanceMatch::light));
}

TEST(FoldedTile, IncreasedContrastAddsAnInnerBorder)
{
    const QImage plain = renderTile(TileTint::sky, false, AppearanceMatch::light);
    const QImage bordered = renderTile(TileTint::sky, true, AppearanceMatch::light);
    // The middle of the top edge is where the border must show, while a pixel well inside has to
    // stay exactly the same.
    EXPECT_NE(plain.pixelColor(28, 0), bordered.pixelColor(28, 0));
    EXPECT_EQ(plain.pixelColor(28, 40), bordered.pixelColor(28, 40));
}
