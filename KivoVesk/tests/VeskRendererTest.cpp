#include "KivoVesk/VeskRenderer.h"

#include "KivoVesk/FrameRenderer.h"
#include "KivoVesk/RedactionTileCache.h"
#include "KivoVesk/VeskDrawContext.h"
#include "KivoVesk/VeskTextRasterCache.h"

#include "RenderTestSupport.h"

#include <QtGui/QColorSpace>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kivo {
namespace {

using namespace test;

const VeskColor red { 1, 0, 0, 1 };
const QColor white(255, 255, 255);
const QColor redPixel(255, 0, 0);

QImage checkerboard(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, (x + y) % 2 ? QColor(255, 255, 255) : QColor(0, 0, 0));
    return image;
}

// A white capture of the given size carrying the annotations.
VeskDocument onWhite(int width, int height, std::vector<Annotation> annotations)
{
    return documentWith(solidImage(width, height, white), std::move(annotations));
}

int countPixels(const QImage& image, QRect area, const std::function<bool(const QColor&)>& test)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(pixel(image, x, y)))
                ++count;
    return count;
}

// ---- Sizes -------------------------------------------------------------------

struct SizeCase {
    const char* name;
    double padding;      // NaN: no frame
    std::optional<VeskRect> crop;
    double scale;
    QSize expected;
};

TEST(VeskRendererSize, OutputSizeTimesScaleRoundedUp)
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    const SizeCase cases[] = {
        { "capture at scale 2", none, std::nullopt, 2, QSize(2880, 1800) },
        { "standard frame at scale 2", 28, std::nullopt, 2, QSize(2992, 1912) },
        { "negative padding adds no margin", -10, std::nullopt, 2, QSize(2880, 1800) },
        { "fractional crop rounds up", none, VeskRect(10, 10, 100.3, 50.2), 1, QSize(101, 51) },
        { "inside-out crop is standardized", none, VeskRect(100, 50, -40, 30), 1, QSize(40, 30) },
        { "zero-width region: one transparent column", none, VeskRect(10, 10, 0, 30), 1, QSize(1, 30) },
    };
    // A 2880 × 1800 pixel capture at scale 2 is 1440 × 900 points.
    const VeskDocument capture(solidImage(2880, 1800, white), 2);
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        VeskDocument document = capture;
        if (!std::isnan(c.padding))
            document.frame = FrameStyle { c.padding };
        document.crop = c.crop;
        const QImage image = VeskRenderer::render(document, c.scale);
        EXPECT_EQ(image.size(), c.expected);
        EXPECT_EQ(image.format(), QImage::Format_RGBA8888_Premultiplied);
        EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
        if (c.expected.width() == 1)
            EXPECT_EQ(countPixels(image, image.rect(), [](const QColor& p) { return p.alpha() > 0; }), 0);
    }
}

TEST(VeskRendererSize, RefusesScalesAndSizesItCannotDraw)
{
    const VeskDocument document = onWhite(10, 10, {});
    EXPECT_TRUE(VeskRenderer::render(document, 0).isNull());
    EXPECT_TRUE(VeskRenderer::render(document, -1).isNull());
    EXPECT_TRUE(VeskRenderer::render(document, std::numeric_limits<double>::quiet_NaN()).isNull());
    EXPECT_TRUE(VeskRenderer::render(document, std::numeric_limits<double>::infinity()).isNull());
    VeskDocument huge = document;
    huge.crop = VeskRect(0, 0, 100000, 10);
    EXPECT_TRUE(VeskRenderer::render(huge, 1).isNull());
}

// ---- Layers, crop and frame ------------------------------------------------------

TEST(VeskRendererLayers, CropShowsItsPartOfTheCanvas)
{
    const QImage image = gradientImage(200, 100);
    VeskDocument document = documentWith(image);
    document.crop = VeskRect(20, 10, 50, 40);
    const QImage output = VeskRenderer::render(document, 1);
    ASSERT_EQ(output.size(), QSize(50, 40));
    EXPECT_TRUE(near(pixel(output, 0, 0), image.pixelColor(20, 10), 1));
    EXPECT_TRUE(near(pixel(output, 49, 39), image.pixelColor(69, 49), 1));
}

TEST(VeskRendererLayers, LaterLayersOnTopStretchedOverTheirFrames)
{
    VeskDocument document(
        { ImageLayer(QUuid::createUuid(), solidImage(10, 10, QColor(0, 0, 255)), VeskRect(0, 0, 100, 100)),
            ImageLayer(QUuid::createUuid(), gradientImage(20, 20), VeskRect(50, 50, 40, 40)) },
        {});
    const QImage output = VeskRenderer::render(document, 1);
    ASSERT_EQ(output.size(), QSize(100, 100));
    EXPECT_TRUE(near(pixel(output, 10, 10), QColor(0, 0, 255), 1));
    // The 20-pixel gradient fills 40 points: its last pixel ends at 90.
    EXPECT_TRUE(near(pixel(output, 89, 89), QColor(255, 255, 90), 8));
    EXPECT_TRUE(near(pixel(output, 51, 51), QColor(0, 0, 90), 8));
    EXPECT_TRUE(near(pixel(output, 95, 95), QColor(0, 0, 255), 1));
}

TEST(VeskRendererFrame, CaptureSitsInsideAPaddingWithAShadowBelow)
{
    VeskDocument document = onWhite(100, 60, {});
    document.frame = FrameStyle { 28 };
    const QImage output = VeskRenderer::render(document, 1);
    ASSERT_EQ(output.size(), QSize(156, 116));
    EXPECT_TRUE(near(pixel(output, 28, 28), white, 0));
    EXPECT_TRUE(near(pixel(output, 127, 87), white, 0));
    // The shadow is black, fades out over the padding and falls 3 points down.
    const QColor below = pixel(output, 78, 88 + 4);
    const QColor above = pixel(output, 78, 28 - 5);
    EXPECT_GT(below.alpha(), above.alpha() + 20);
    EXPECT_LE(below.red(), 1);
    EXPECT_GT(pixel(output, 127 + 4, 58).alpha(), 0); // the sides have some too
    EXPECT_EQ(pixel(output, 0, 0).alpha(), 0);         // the corners of the padding stay clear
    EXPECT_LT(below.alpha(), 0.35 * 255 + 1);          // never darker than its colour

    // At scale 2 the shadow keeps its size in points.
    const QImage doubled = VeskRenderer::render(document, 2);
    EXPECT_NEAR(pixel(doubled, 156, 2 * 92).alpha(), below.alpha(), 12);
}

TEST(VeskRendererFrame, CanvasDrawingMatchesTheRenderedImage)
{
    VeskDocument document = documentWith(gradientImage(120, 80),
        { annotation(AnnotationKind::arrow({ 10, 70 }, { 100, 10 })),
            annotation(AnnotationKind::redact(VeskRect(60, 40, 50, 30))) });
    document.frame = FrameStyle::standard;
    const QImage rendered = VeskRenderer::render(document, 1);

    // The canvas draws into its own painter: a flipped view whose base space
    // counts y downward.
    QImage canvas(rendered.size(), QImage::Format_RGBA8888_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        VeskDrawContext context(painter, VeskDrawContext::BaseSpace::yDown);
        VeskRenderer::draw(document, context, true);
    }
    int differing = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (!near(pixel(canvas, x, y), pixel(rendered, x, y), 2))
                ++differing;
    EXPECT_EQ(differing, 0);
}

// ---- Redactions ------------------------------------------------------------------

class VeskRendererRedaction : public ::testing::Test {
protected:
    void SetUp() override { RedactionTileCache::shared().removeAllObjects(); }
};

TEST_F(VeskRendererRedaction, BlocksHoldTheMeanOfTheImage)
{
    // A one-pixel checkerboard averages to mid grey in every 12 × 12 block.
    const VeskDocument document = documentWith(checkerboard(48, 48),
        { annotation(AnnotationKind::redact(VeskRect(0, 0, 48, 48)), style(VeskColor::black, 5, 18, true, 12)) });
    const QImage output = VeskRenderer::render(document, 1);
    for (QPoint p : { QPoint(0, 0), QPoint(11, 11), QPoint(30, 17), QPoint(47, 47) })
        EXPECT_TRUE(near(pixel(output, p.x(), p.y()), QColor(127, 127, 127), 0)) << p.x() << "," << p.y();
}

TEST_F(VeskRendererRedaction, OnlyTheVisiblePartIsPixelated)
{
    VeskDocument document = documentWith(checkerboard(100, 50),
        { annotation(AnnotationKind::redact(VeskRect(30, 0, 60, 50))),
            annotation(AnnotationKind::redact(VeskRect(70, 0, 20, 20))) });
    document.crop = VeskRect(0, 0, 50, 50);
    const QImage output = VeskRenderer::render(document, 1);
    ASSERT_EQ(output.size(), QSize(50, 50));
    EXPECT_NE(pixel(output, 28, 10), pixel(output, 29, 10)); // the checkerboard
    EXPECT_EQ(pixel(output, 35, 10), pixel(output, 36, 10)); // the mosaic
    EXPECT_TRUE(near(pixel(output, 40, 10), QColor(127, 127, 127), 1));
}

TEST_F(VeskRendererRedaction, BlocksKeepHardEdgesAtScale2)
{
    QImage halves(24, 12, QImage::Format_RGBA8888);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x)
            halves.setPixelColor(x, y, x < 12 ? QColor(0, 0, 0) : QColor(255, 255, 255));
    VeskDocument document = documentWith(halves, { annotation(AnnotationKind::redact(VeskRect(0, 0, 24, 12))) });
    const QImage output = VeskRenderer::render(document, 2);
    EXPECT_TRUE(near(pixel(output, 23, 10), QColor(0, 0, 0), 0));
    EXPECT_TRUE(near(pixel(output, 24, 10), QColor(255, 255, 255), 0));
}

TEST_F(VeskRendererRedaction, AboveTheLayersBelowEverythingElse)
{
    // The text comes first in the list, the redaction second: the text still shows.
    const VeskDocument document = onWhite(200, 80,
        { annotation(AnnotationKind::text(TextContent { "Secret", VeskRect(10, 10, 180, 40) }),
              style(VeskColor::black, 5, 30, false)),
            annotation(AnnotationKind::redact(VeskRect(0, 0, 200, 80))) });
    const QImage output = VeskRenderer::render(document, 1);
    EXPECT_GT(countPixels(output, QRect(10, 10, 180, 40), [](const QColor& p) { return p.red() < 60; }), 100);
}

TEST_F(VeskRendererRedaction, NothingToPixelateIsBlackAndPastTheEdgeIsClear)
{
    VeskDocument document = onWhite(100, 100,
        { annotation(AnnotationKind::redact(VeskRect(80, 10, 40, 24))) });
    document.canvasBounds = VeskRect(0, 0, 200, 120); // room beside the capture
    const QImage output = VeskRenderer::render(document, 1);
    // Blocks of 20 wide: the first holds 20 white columns, the second none.
    EXPECT_TRUE(near(pixel(output, 85, 15), white, 0));
    EXPECT_EQ(pixel(output, 110, 15).alpha(), 0);

    document.annotations = { annotation(AnnotationKind::redact(VeskRect(150, 10, 30, 30))) };
    const QImage black = VeskRenderer::render(document, 1);
    EXPECT_TRUE(near(pixel(black, 160, 20), QColor(0, 0, 0), 0));
    EXPECT_TRUE(near(pixel(black, 179, 39), QColor(0, 0, 0), 0));
    EXPECT_EQ(pixel(black, 181, 20).alpha(), 0);
}

// ---- Annotation kinds ------------------------------------------------------------

TEST(VeskRendererAnnotations, ArrowIsFilledInItsColour)
{
    const QImage output =
        VeskRenderer::render(onWhite(220, 40, { annotation(AnnotationKind::arrow({ 10, 20 }, { 210, 20 }), style(red, 5)) }), 1);
    EXPECT_TRUE(near(pixel(output, 100, 20), redPixel, 2));  // shaft
    EXPECT_TRUE(near(pixel(output, 195, 24), redPixel, 2));  // head
    EXPECT_TRUE(near(pixel(output, 100, 24), white, 0));     // beside the narrow shaft
    EXPECT_TRUE(near(pixel(output, 212, 20), white, 0));     // past the tip
}

TEST(VeskRendererAnnotations, LinesAreAtLeastHalfAPointWide)
{
    const QImage thin = VeskRenderer::render(
        onWhite(40, 20, { annotation(AnnotationKind::line({ 0, 10 }, { 40, 10 }), style(VeskColor::black, 0.2)) }), 4);
    // 0.5 points at scale 4: two pixels of full ink across the line.
    const int inked = countPixels(thin, QRect(80, 30, 1, 20), [](const QColor& p) { return p.red() < 40; });
    EXPECT_EQ(inked, 2);
    const QImage wide = VeskRenderer::render(
        onWhite(40, 20, { annotation(AnnotationKind::line({ 5, 10 }, { 35, 10 }), style(VeskColor::black, 6)) }), 1);
    EXPECT_TRUE(near(pixel(wide, 20, 12), QColor(0, 0, 0), 2));
    EXPECT_TRUE(near(pixel(wide, 3, 10), QColor(0, 0, 0), 40)); // the round cap reaches past the end
    EXPECT_TRUE(near(pixel(wide, 20, 14), white, 0));
}

TEST(VeskRendererAnnotations, RectanglesHaveRoundedCorners)
{
    const QImage output = VeskRenderer::render(onWhite(140, 60,
        { annotation(AnnotationKind::shape(ShapeVariant::rect, VeskRect(10, 10, 50, 40)), style(red, 2)),
            annotation(AnnotationKind::shape(ShapeVariant::filledRect, VeskRect(80, 10, 50, 40)), style(red, 2)) }), 4);
    // Radius 4 with a 2-point stroke: the very corner stays white, the edges are red.
    EXPECT_TRUE(near(pixel(output, 4 * 10, 4 * 10), white, 10));
    EXPECT_TRUE(near(pixel(output, 4 * 35, 4 * 10), redPixel, 2));
    EXPECT_TRUE(near(pixel(output, 4 * 35, 4 * 30), white, 0)); // hollow
    EXPECT_TRUE(near(pixel(output, 4 * 80 + 1, 4 * 10 + 1), white, 10));
    EXPECT_TRUE(near(pixel(output, 4 * 105, 4 * 30), redPixel, 0)); // filled
    EXPECT_TRUE(near(pixel(output, 4 * 105, 4 * 10 - 2), white, 0)); // a fill has no stroke outside
}

TEST(VeskRendererAnnotations, EllipseIsARing)
{
    const QImage output = VeskRenderer::render(onWhite(120, 80,
        { annotation(AnnotationKind::shape(ShapeVariant::ellipse, VeskRect(10, 10, 100, 60)), style(red, 4)) }), 1);
    EXPECT_TRUE(near(pixel(output, 10, 40), redPixel, 30));
    EXPECT_TRUE(near(pixel(output, 60, 11), redPixel, 30));
    EXPECT_TRUE(near(pixel(output, 60, 40), white, 0));
    EXPECT_TRUE(near(pixel(output, 12, 12), white, 0));
}

TEST(VeskRendererAnnotations, PenDotsAndStrokes)
{
    const QImage output = VeskRenderer::render(onWhite(100, 40,
        { annotation(AnnotationKind::pen({ { 20, 20 } }), style(red, 10)),
            annotation(AnnotationKind::pen({ { 60, 20 } }), style(red, 0)),
            annotation(AnnotationKind::pen({ { 70, 10 }, { 80, 30 }, { 90, 10 } }), style(red, 3)) }), 1);
    EXPECT_TRUE(near(pixel(output, 20, 20), redPixel, 0));
    EXPECT_TRUE(near(pixel(output, 24, 20), redPixel, 60));
    EXPECT_TRUE(near(pixel(output, 26, 20), white, 0));
    EXPECT_EQ(countPixels(output, QRect(55, 15, 10, 10), [](const QColor& p) { return p != white; }), 0);
    EXPECT_TRUE(near(pixel(output, 80, 29), redPixel, 60)); // the corner of the polyline
    EXPECT_TRUE(near(pixel(output, 80, 15), white, 0));
}

TEST(VeskRendererAnnotations, EmojiIsCentredAndClippedToItsBox)
{
    const QImage output = VeskRenderer::render(
        onWhite(120, 80, { annotation(AnnotationKind::emoji(QStringLiteral("\U0001F600"), VeskRect(30, 10, 60, 60))) }),
        1);
    // The yellow face fills most of the middle of its box and nothing outside it.
    const auto yellow = [](const QColor& p) { return p.red() > 200 && p.green() > 150 && p.blue() < 120; };
    EXPECT_GT(countPixels(output, QRect(30, 10, 60, 60), yellow), 1000);
    EXPECT_EQ(countPixels(output, QRect(0, 0, 29, 80), [](const QColor& p) { return p != QColor(255, 255, 255); }), 0);
    EXPECT_TRUE(yellow(pixel(output, 60, 30)) || pixel(output, 60, 30) != white);
    // Centred: as much yellow left of the middle as right of it.
    const int left = countPixels(output, QRect(30, 10, 30, 60), yellow);
    const int right = countPixels(output, QRect(60, 10, 30, 60), yellow);
    EXPECT_NEAR(left, right, 0.1 * (left + right));
    // An empty box draws nothing.
    const QImage empty = VeskRenderer::render(
        onWhite(40, 40, { annotation(AnnotationKind::emoji(QStringLiteral("\U0001F600"), VeskRect(10, 10, 0, 20))) }), 1);
    EXPECT_EQ(countPixels(empty, empty.rect(), [](const QColor& p) { return p != QColor(255, 255, 255); }), 0);
}

TEST(VeskRendererAnnotations, CountersAreNumberedInDocumentOrder)
{
    const Annotation first = annotation(AnnotationKind::counter({ 30, 30 }), style(red, 5, 18));
    const Annotation arrow = annotation(AnnotationKind::arrow({ 50, 50 }, { 80, 80 }));
    const Annotation second = annotation(AnnotationKind::counter({ 100, 30 }), style(red, 5, 18));
    const QImage both = VeskRenderer::render(onWhite(140, 100, { first, arrow, second }), 2);
    const QImage secondAlone = VeskRenderer::render(onWhite(140, 100, { second }), 2);
    const QImage firstAlone = VeskRenderer::render(onWhite(140, 100, { first }), 2);
    // The first counter shows "1" either way; the second shows "2" only after the first.
    const QRect firstDisc(2 * 16, 2 * 16, 2 * 28, 2 * 28);
    const QRect secondDisc(2 * 86, 2 * 16, 2 * 28, 2 * 28);
    EXPECT_EQ(both.copy(firstDisc), firstAlone.copy(firstDisc));
    EXPECT_NE(both.copy(secondDisc), secondAlone.copy(secondDisc));
    // The label is white on the disc.
    EXPECT_GT(countPixels(both, secondDisc, [](const QColor& p) { return p.green() > 200 && p.red() > 200; }), 30);
    EXPECT_TRUE(near(pixel(both, 2 * 100, 2 * 30 - 2 * 12), redPixel, 0)); // disc radius 14.4 around its centre
}

TEST(VeskRendererAnnotations, TextWrapsFromTheTopOfItsBoxUnclipped)
{
    const auto ink = [](const QImage& image, QRect area) {
        return countPixels(image, area, [](const QColor& p) { return p.red() < 60 && p.alpha() > 200; });
    };
    const QImage output = VeskRenderer::render(onWhite(200, 120,
        { annotation(AnnotationKind::text(TextContent { "Wrapped words here", VeskRect(10, 10, 90, 0) }),
            style(VeskColor::black, 5, 20, true)) }), 1);
    // Height 0 still draws below the top edge, over two lines or more.
    EXPECT_GT(ink(output, QRect(10, 10, 90, 24)), 50);
    EXPECT_GT(ink(output, QRect(10, 34, 90, 24)), 50);
    EXPECT_EQ(ink(output, QRect(0, 0, 200, 8)), 0);
    EXPECT_EQ(ink(output, QRect(104, 0, 96, 120)), 0); // wrapped at the box's width
    // The outline is white around black text.
    EXPECT_GT(countPixels(output, QRect(10, 10, 90, 60), [](const QColor& p) { return p == QColor(255, 255, 255); }), 0);

    const QImage none = VeskRenderer::render(onWhite(100, 60,
        { annotation(AnnotationKind::text(TextContent { "Nothing", VeskRect(10, 10, 0, 40) }), style()) }), 1);
    EXPECT_EQ(countPixels(none, none.rect(), [](const QColor& p) { return p != QColor(255, 255, 255); }), 0);
}

TEST(VeskRendererAnnotations, TextIsSharpAtScale2)
{
    const Annotation text = annotation(AnnotationKind::text(TextContent { "Sharp", VeskRect(10, 10, 150, 40) }),
        style(VeskColor::black, 5, 24, false));
    const QImage doubled = VeskRenderer::render(onWhite(170, 60, { text }), 2);
    // Text rasterised at the output's density has many fully inked pixels, not a
    // blurred enlargement of a 1× raster.
    const int solid = countPixels(doubled, doubled.rect(), [](const QColor& p) { return p.red() < 20; });
    const int single = countPixels(VeskRenderer::render(onWhite(170, 60, { text }), 1), QRect(0, 0, 170, 60),
        [](const QColor& p) { return p.red() < 20; });
    EXPECT_GT(solid, 3 * single);
}

TEST(VeskRendererAnnotations, TextFromTheSharedLinesMatchesTextRenderedAfresh)
{
    // Outlined and plain, wrapped, with an emoji in the line, and twice the same
    // text in two places: every line of a second render comes from the store.
    const VeskDocument document = onWhite(260, 160,
        { annotation(AnnotationKind::text(TextContent { "Outlined words wrap here", VeskRect(10, 10, 110, 40) }),
              style(VeskColor::black, 5, 20, true)),
            annotation(AnnotationKind::text(TextContent { "Plain \U0001F600 text", VeskRect(130, 10, 120, 40) }),
                style(VeskColor { 0.1, 0.4, 0.9, 1 }, 5, 18, false)),
            annotation(AnnotationKind::text(TextContent { "Twice", VeskRect(10, 100, 80, 30) }), style()),
            annotation(AnnotationKind::text(TextContent { "Twice", VeskRect(140.5, 110.25, 80, 30) }), style()) });
    for (double scale : { 1.0, 1.5 }) {
        SCOPED_TRACE(scale);
        BoundedImageCache& store = VeskTextRasterCache::shared();
        store.removeAllObjects();
        const QImage fresh = VeskRenderer::render(document, scale);
        const std::uint64_t hits = store.hitCount();
        const std::uint64_t misses = store.missCount();
        const std::size_t lines = store.count();
        EXPECT_GE(lines, 4u); // the two "Twice" boxes share one line
        EXPECT_TRUE(VeskRenderer::render(document, scale) == fresh);
        // No line made again, every line drawn found (lines made ahead of the
        // drawing are looked up twice).
        EXPECT_EQ(store.missCount(), misses);
        EXPECT_GE(store.hitCount(), hits + lines + 1);
    }
}

TEST(VeskRendererAnnotations, TextLinesMadeAheadOnOtherThreadsAreTheLinesTheDrawingWouldMake)
{
    // Many text boxes, so the render makes their lines side by side; each text
    // its own, so no two threads ever make the same line.
    std::vector<Annotation> texts;
    for (int i = 0; i < 8; ++i) {
        const VeskColor colour = i % 2 ? VeskColor::black : VeskColor { 1, 0.8, 0.1, 1 };
        texts.push_back(annotation(AnnotationKind::text(TextContent { QStringLiteral("Box %1 wraps its words").arg(i),
                                       VeskRect(8 + 60 * (i % 4), 10 + 70 * (i / 4), 56, 60) }),
            style(colour, 5, 12 + 2 * i, i != 3)));
    }
    const VeskDocument document = onWhite(250, 150, texts);
    BoundedImageCache& store = VeskTextRasterCache::shared();
    for (double scale : { 0.5, 1.0, 2.0 }) {
        SCOPED_TRACE(scale);
        store.removeAllObjects();
        const QImage rendered = VeskRenderer::render(document, scale);
        const std::size_t linesMade = store.count();

        // The same document drawn line by line in this thread from an empty store.
        store.removeAllObjects();
        QImage drawn(rendered.size(), QImage::Format_RGBA8888_Premultiplied);
        drawn.fill(Qt::transparent);
        drawn.setColorSpace(rendered.colorSpace());
        {
            QPainter painter(&drawn);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
            VeskDrawContext context(painter, VeskDrawContext::BaseSpace::yUp);
            context.scale(scale, scale);
            VeskRenderer::draw(document, context, false);
        }
        // The lines made ahead were the drawing's own lines: none made besides.
        EXPECT_EQ(linesMade, store.count());
        EXPECT_TRUE(drawn == rendered);
    }
}


// ---- Partial redraws ---------------------------------------------------------

// Draws the document at scale 2 into a white image, clipped to `clip` (canvas
// points) when given, the way the canvas redraws the part of its picture that
// an edit touched.
QImage drawnClipped(const VeskDocument& document, std::optional<QRectF> clip)
{
    QImage image(2 * 240, 2 * 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(2, 2);
    if (clip)
        painter.setClipRect(*clip);
    VeskDrawContext context(painter, VeskDrawContext::BaseSpace::yDown);
    VeskRenderer::draw(document, context, true);
    painter.end();
    return image;
}

struct ClipCase {
    const char* name;
    QRectF clip; // canvas points
};

// Annotations whose ink reaches a few points past their boxes: wide strokes and
// round caps, an arrow head, a counter's disc and label, an emoji's glyph, a
// mosaic. A redraw clipped next to them (but outside their boxes) must still get
// their ink, and must count counters it skips, so the pixels inside the clip are
// those of a whole redraw.
TEST(VeskRendererPartialRedraw, PixelsInsideTheClipMatchAWholeRedraw)
{
    const VeskStyle wide = style(red, 14, 18);
    const VeskDocument document = documentWith(gradientImage(240, 160),
        { annotation(AnnotationKind::counter({ 20, 20 }), style(red, 5, 30)),
            annotation(AnnotationKind::line({ 40, 60 }, { 110, 60 }), wide),
            annotation(AnnotationKind::arrow({ 20, 120 }, { 100, 100 }), wide),
            annotation(AnnotationKind::pen({ { 150, 20 }, { 170, 40 }, { 190, 20 } }), wide),
            annotation(AnnotationKind::shape(ShapeVariant(ShapeVariant::ellipse), VeskRect(130, 80, 60, 40)), wide),
            annotation(AnnotationKind::emoji(QString::fromUtf8("\xF0\x9F\x91\x8D"), VeskRect(200, 110, 30, 30)), style()),
            annotation(AnnotationKind::redact(VeskRect(120, 130, 50, 20)), style()),
            annotation(AnnotationKind::counter({ 220, 40 }), style(red, 5, 30)) });
    const QImage whole = drawnClipped(document, std::nullopt);
    const ClipCase cases[] = {
        { "just below the line's box, on its stroke", QRectF(60, 62, 30, 8) },
        { "right of the arrow's tip", QRectF(98, 94, 12, 14) },
        { "past the pen's round cap", QRectF(188, 14, 10, 10) },
        { "the second counter alone (its label is 2)", QRectF(205, 25, 30, 30) },
        { "outside the ellipse's box, on its stroke", QRectF(122, 90, 10, 20) },
        { "the mosaic's edge", QRectF(165, 125, 20, 30) },
        { "the emoji's box edge", QRectF(195, 105, 40, 10) },
        { "empty middle", QRectF(60, 20, 40, 20) },
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage part = drawnClipped(document, c.clip);
        const QRect pixels(int(2 * c.clip.left()), int(2 * c.clip.top()), int(2 * c.clip.width()), int(2 * c.clip.height()));
        EXPECT_EQ(part.copy(pixels), whole.copy(pixels));
        // Nothing drawn outside the clip.
        EXPECT_EQ(part.copy(QRect(0, 0, 2 * 240, 2 * 8)).pixelColor(1, 1), QColor(Qt::white));
    }
}

}
}
