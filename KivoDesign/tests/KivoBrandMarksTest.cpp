/*
 * Checks the geometry of the logo, app icon and product marks with plain numbers, then draws into
 * transparent images and reads single pixels. Shape tests call the polygon and path functions
 * directly, while most logo drawing goes through drawLogo. Logo points are written in units of a
 * 64-unit design square and scaled to pixels where needed. The last test builds real widgets, so
 * it needs a running QApplication.
 */
#include "KivoDesign/KivoAppIcon.h"
#include "KivoDesign/KivoLogo.h"
#include "KivoDesign/KivoLogoPieces.h"
#include "KivoDesign/KivoProductMark.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Twice the signed area with y down: positive for clockwise on screen.
double signedArea(const QPolygonF& polygon)
{
    // Shoelace sum, with the modulo joining the last point to the first. The square (0,0), (1,0),
    // (1,1), (0,1) gives 0 + 1 + 1 + 0 = 2, twice its area.
    double sum = 0;
    for (qsizetype i = 0; i < polygon.size(); ++i) {
        const QPointF& a = polygon[i];
        const QPointF& b = polygon[(i + 1) % polygon.size()];
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return sum;
}

// pointCounts has one entry per polygon, so its size also fixes how many polygons a piece has.
struct PieceCase {
    const char* name;
    const std::vector<QPolygonF>& (*polygons)();
    std::vector<int> pointCounts;
    bool clockwise;
};

TEST(KivoLogoPieces, PiecesHaveTheirPointCountsAndWinding)
{
    const PieceCase cases[] = {
        { "stem", KivoLogoPieces::stemPolygons, { 4 }, true },
        { "leaf", KivoLogoPieces::leafPolygons, { 5 }, true },
        { "body", KivoLogoPieces::bodyPolygons, { 11 }, true },
        { "light facets", KivoLogoPieces::lightFacetPolygons, { 5, 5 }, true },
        { "shade facets", KivoLogoPieces::shadeFacetPolygons, { 5, 4 }, true },
        { "segment cut", KivoLogoPieces::segmentCutPolygons, { 9 }, false },
    };
    for (const auto& piece : cases) {
        const auto& polygons = piece.polygons();
        // Must stop here on a mismatch, as the loop below indexes pointCounts by polygon.
        ASSERT_EQ(polygons.size(), piece.pointCounts.size()) << piece.name;
        for (size_t i = 0; i < polygons.size(); ++i) {
            EXPECT_EQ(polygons[i].size(), piece.pointCounts[i]) << piece.name;
            // The silhouette uses the winding rule, so a cut that runs against the body cancels it
            // to zero and leaves a hole.
            EXPECT_EQ(signedArea(polygons[i]) > 0, piece.clockwise) << piece.name;
            for (const auto& point : polygons[i])
                EXPECT_TRUE(QRectF(0, 0, 64, 64).contains(point)) << piece.name;
        }
    }
}

TEST(KivoLogoPieces, FacetsAndCutLieInsideTheBody)
{
    const QPainterPath& body = KivoLogoPieces::body();
    for (const auto* pieces : { &KivoLogoPieces::lightFacetPolygons(), &KivoLogoPieces::shadeFacetPolygons(),
             &KivoLogoPieces::segmentCutPolygons() })
        for (const auto& polygon : *pieces)
            for (const auto& point : polygon) {
                // Points on the rim count: step a hair towards the body's centre.
                QPointF inward = point + (QPointF(32, 38) - point) * 0.01;
                // A point at (32, 8) is tested at (32, 8.3), one percent of the way to (32, 38).
                EXPECT_TRUE(body.contains(inward)) << point.x() << "," << point.y();
            }
}

TEST(KivoLogoPieces, TheSilhouetteLeavesTheCutOpen)
{
    const QPainterPath& silhouette = KivoLogoPieces::silhouette();
    // With even-odd filling, two overlapping pieces would cancel out whatever their winding.
    EXPECT_EQ(silhouette.fillRule(), Qt::WindingFill);
    EXPECT_FALSE(silhouette.contains(QPointF(31.6, 40)));  // inside the seam
    EXPECT_TRUE(silhouette.contains(QPointF(22, 45)));     // body, away from the seam
    EXPECT_TRUE(silhouette.contains(QPointF(31.8, 12)));   // stem
    EXPECT_TRUE(silhouette.contains(QPointF(44, 8)));      // leaf
    EXPECT_FALSE(silhouette.contains(QPointF(4, 4)));      // outside
}

TEST(KivoLogo, FittingCentresTheDesignSquare)
{
    // The shorter side sets the scale: 32 / 64 = 0.5 makes the square 32 wide, and the spare 32
    // points split into 16 on each side.
    QTransform wide = KivoLogo::fitting({ 64, 32 });
    EXPECT_EQ(wide.map(QPointF(0, 0)), QPointF(16, 0));
    EXPECT_EQ(wide.map(QPointF(64, 64)), QPointF(48, 32));
    // Here the width decides, and (300 - 100) / 2 = 100 points stay free above.
    QTransform tall = KivoLogo::fitting({ 100, 300 });
    EXPECT_EQ(tall.map(QPointF(0, 0)), QPointF(0, 100));
    EXPECT_EQ(tall.map(QPointF(64, 64)), QPointF(100, 200));
}

// A new QImage has undefined pixels, so it is cleared first; alpha 0 then means that nothing was
// drawn there. The size is kept to at least 1 by 1 because a painter cannot begin on a null image.
QImage drawLogo(QSize canvas, KivoLogo::Style style)
{
    QImage image(canvas.expandedTo({ 1, 1 }), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    KivoLogo::draw(painter, canvas, style, Qt::black);
    return image;
}

TEST(KivoLogo, AHalfHeightCanvasLeavesSixteenPointsEachSide)
{
    QImage image = drawLogo({ 64, 32 }, KivoLogo::Style::color);
    // Columns 15 and 48 touch the drawn span of 16 to 47, so a shift of one pixel would show.
    for (int y = 0; y < 32; ++y)
        for (int x : { 0, 15, 48, 63 })
            EXPECT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
    // Pixel (32, 24) is design point ((32 - 16) / 0.5, 24 / 0.5) = (32, 48).
    EXPECT_EQ(image.pixelColor(32, 24).alpha(), 255); // the body, scaled by 0.5
}

TEST(KivoLogo, ColourStylePaintsPiecesInTheirColoursAndTemplateInTheForeground)
{
    // Four pixels per design unit; sample at design points.
    QImage colour = drawLogo({ 256, 256 }, KivoLogo::Style::color);
    // The cast drops the fraction: (31.6, 12) reads pixel (126, 48).
    auto at = [](const QImage& image, double x, double y) { return image.pixelColor(int(x * 4), int(y * 4)); };
    EXPECT_EQ(at(colour, 31.6, 12), QColor(255, 90, 78));   // stem, coral
    EXPECT_EQ(at(colour, 44, 8), QColor(43, 75, 255));      // leaf
    EXPECT_EQ(at(colour, 26, 50), QColor(255, 201, 60));    // body
    EXPECT_EQ(at(colour, 16, 26), QColor(255, 224, 138));   // light facet
    EXPECT_EQ(at(colour, 50, 46), QColor(241, 181, 44));    // shade facet
    // The seam is part of the silhouette only.
    EXPECT_EQ(at(colour, 31.5, 40), QColor(255, 201, 60));

    QImage silhouette = drawLogo({ 256, 256 }, KivoLogo::Style::template_);
    EXPECT_EQ(at(silhouette, 26, 50), QColor(Qt::black));
    EXPECT_EQ(at(silhouette, 31.5, 40).alpha(), 0);
}

TEST(KivoLogo, ZeroSizedCanvasDrawsNothing)
{
    // With a zero on either side or both, a check of the width or the height alone would not be
    // enough.
    for (QSize size : { QSize(0, 0), QSize(0, 40), QSize(40, 0) }) {
        QImage image(QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        KivoLogo::draw(painter, size, KivoLogo::Style::color, Qt::black);
        KivoAppIcon::draw(painter, size);
        painter.end();
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(image.pixel(x, y), 0u);
    }
}

TEST(KivoProductMark, VeskInTheMenuBarRectangleShiftsByOnePoint)
{
    // Vesk keeps scale 1 in a 16-point rectangle, so only the origin (1, 1) is added: (1, 1, 5, 2)
    // becomes (2, 2, 5, 2).
    QPainterPath path = KivoProductMarks::path(KivoProductMark::vesk, { 1, 1, 16, 16 });
    // The top-left bracket's first rectangle, (1, 1, 5, 2) in design units.
    QPolygonF first = path.toSubpathPolygons().first();
    EXPECT_EQ(first.boundingRect(), QRectF(2, 2, 5, 2));
    EXPECT_EQ(path.boundingRect(), QRectF(2, 2, 14, 14));
}

TEST(KivoProductMark, FittingScalesByTheShorterSideAndCentres)
{
    // trell is 64 units: a quarter scale in the 16-point rectangle.
    QPainterPath trell = KivoProductMarks::path(KivoProductMark::trell, { 1, 1, 16, 16 });
    QPainterPath design = KivoProductMarks::designPath(KivoProductMark::trell);
    QRectF expected(design.boundingRect().x() * 0.25 + 1, design.boundingRect().y() * 0.25 + 1,
        design.boundingRect().width() * 0.25, design.boundingRect().height() * 0.25);
    EXPECT_NEAR(trell.boundingRect().x(), expected.x(), 1e-9);
    EXPECT_NEAR(trell.boundingRect().width(), expected.width(), 1e-9);

    // A wide rectangle: scale 2 by its height, centred horizontally.
    QPainterPath abaq = KivoProductMarks::path(KivoProductMark::abaq, { 0, 0, 100, 32 });
    // The scaled square is 32 wide and starts at (100 - 32) / 2 = 34. The mark itself begins 3
    // units in, so x = 34 + 6 = 40.
    EXPECT_EQ(abaq.boundingRect(), QRectF(34 + 3 * 2, 2, 20, 28));
}

TEST(KivoProductMark, TemplateMarksUseEvenOddOnlyForAbaq)
{
    for (auto mark : KivoProductMarks::allCases) {
        TemplateMark templ = KivoProductMarks::templateMark(mark);
        EXPECT_EQ(templ.fillRule.isEOFilled, mark == KivoProductMark::abaq);
        EXPECT_TRUE(templ.fillRule.isAntialiased);
        QPainterPath fromTemplate = templ.path(QRectF(0, 0, 32, 32));
        EXPECT_EQ(fromTemplate, KivoProductMarks::path(mark, QRectF(0, 0, 32, 32)));
    }
    // Even-odd turns abaq's rectangles into slots through the sheet.
    QPainterPath abaq = KivoProductMarks::path(KivoProductMark::abaq, { 0, 0, 16, 16 });
    // At scale 1 these are design units: (8, 7) lies in a slot, where overlapping outlines give an
    // even count, and (8, 9) on the sheet itself.
    EXPECT_FALSE(abaq.contains(QPointF(8, 7)));
    EXPECT_TRUE(abaq.contains(QPointF(8, 9)));
    EXPECT_TRUE(abaq.contains(QPointF(11, 3))); // the corner flap
}

TEST(KivoProductMark, LiskoArrowsAreTwoClosedShapes)
{
    QPainterPath lisko = KivoProductMarks::designPath(KivoProductMark::lisko);
    // There is one polygon per subpath, so 2 means that each arrow is a single outline, not a head
    // and a shaft drawn apart.
    EXPECT_EQ(lisko.toSubpathPolygons().size(), 2);
    EXPECT_TRUE(lisko.contains(QPointF(13, 4)));  // the first arrow head
    EXPECT_TRUE(lisko.contains(QPointF(3, 12)));  // the second arrow head
    EXPECT_FALSE(lisko.contains(QPointF(8, 8)));  // the middle stays open
}

TEST(KivoAppIconLayout, TileAndLogoAreCentredInTheShorterSide)
{
    // With a shorter side of 100, the expected lengths read as percentages of it.
    auto layout = KivoAppIconLayout::make({ 200, 100 });
    EXPECT_NEAR(layout.tile.width(), 82.4, 1e-9);
    EXPECT_NEAR(layout.tile.height(), 82.4, 1e-9);
    EXPECT_EQ(layout.tile.center(), QPointF(100, 50));
    EXPECT_NEAR(layout.logo.width(), 66, 1e-9);
    EXPECT_EQ(layout.logo.center(), QPointF(100, 50));
    EXPECT_NEAR(layout.tileCornerRadius, 18.5, 1e-9);
    EXPECT_NEAR(layout.tileShadowRadius, 1.8, 1e-9);
    EXPECT_NEAR(layout.tileShadowOffsetY, 1.2, 1e-9);
    EXPECT_NEAR(layout.logoShadowRadius, 0.9, 1e-9);
    EXPECT_NEAR(layout.logoShadowOffsetY, 0.6, 1e-9);
}

}

#include "KivoDesign/KivoAccessibility.h"

#include <QAccessible>

namespace {

TEST(KivoLogo, LogoViewsAreDecorative)
{
    KivoLogo logo;
    KivoAppIcon icon;
    for (QWidget* view : { static_cast<QWidget*>(&logo), static_cast<QWidget*>(&icon) }) {
        EXPECT_TRUE(KivoAccessibility::isHidden(view));
        EXPECT_EQ(view->focusPolicy(), Qt::NoFocus);
        auto* element = QAccessible::queryAccessibleInterface(view);
        // The interface has to exist: the view is hidden by its invisible state, not by a missing
        // interface.
        ASSERT_NE(element, nullptr);
        EXPECT_TRUE(element->state().invisible);
    }
}

}
