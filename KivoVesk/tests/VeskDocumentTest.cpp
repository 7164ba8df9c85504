/*
 * Checks a document as a plain value: how bitmaps become layers measured in points, how crop,
 * padding and canvas bounds give the output size, and what appending, numbering and comparing do.
 * Tests build their values from a bitmap and a scale, or from explicit lists of layers and
 * annotations, then read the fields and results. They share no state, so they may run in any
 * order.
 */
#include "KivoVesk/VeskDocument.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kivo;

namespace {

// Filled because a new QImage holds uninitialized memory; with one colour, two images of the same
// size have equal pixels.
QImage image(int width, int height)
{
    QImage result(width, height, QImage::Format_RGBA8888);
    result.fill(Qt::red);
    return result;
}

Annotation documentAnnotation(AnnotationKind kind)
{
    return Annotation { QUuid::createUuid(), std::move(kind), VeskStyle(VeskColor::defaultAnnotationColor, 5, 18, true, 12) };
}

void expectRect(const VeskRect& actual, const VeskRect& expected)
{
    EXPECT_EQ(actual.origin, expected.origin) << actual.origin.x << "," << actual.origin.y;
    EXPECT_EQ(actual.size, expected.size) << actual.size.width << "x" << actual.size.height;
}

}

TEST(VeskDocument, CaptureAtScaleTwoIsMeasuredInPoints)
{
    const VeskDocument document(image(2880, 1800), 2);
    ASSERT_EQ(document.layers.size(), 1u);
    expectRect(document.layers[0].frame, VeskRect(0, 0, 1440, 900));
    expectRect(document.canvasBounds, VeskRect(0, 0, 1440, 900));
    EXPECT_FALSE(document.layers[0].id.isNull());
    EXPECT_TRUE(document.annotations.empty());
    EXPECT_FALSE(document.crop);
    EXPECT_FALSE(document.frame);
    EXPECT_EQ(document.outputSize(), (VeskSize { 1440, 900 }));
}

TEST(VeskDocument, OutputSizeAddsOnlyPositivePadding)
{
    // Padding counts on both sides: 28 gives 1440 + 56 = 1496 by 900 + 56 = 956. NaN belongs with
    // the zero and negative rows because NaN > 0 is false.
    const struct {
        std::optional<FrameStyle> frame;
        VeskSize expected;
    } cases[] = {
        { std::nullopt, { 1440, 900 } },
        { FrameStyle { 28 }, { 1496, 956 } },
        { FrameStyle { 0 }, { 1440, 900 } },
        { FrameStyle { -10 }, { 1440, 900 } },
        { FrameStyle { std::numeric_limits<double>::quiet_NaN() }, { 1440, 900 } },
    };
    for (const auto& c : cases) {
        VeskDocument document(image(2880, 1800), 2);
        document.frame = c.frame;
        EXPECT_EQ(document.outputSize(), c.expected) << (c.frame ? c.frame->padding : -1);
    }
}

TEST(VeskDocument, NegativeCropIsStandardized)
{
    VeskDocument document(image(400, 300), 1);
    // A width of -40 from x = 100 covers 60 to 100, so the standardized origin moves to 60.
    document.crop = VeskRect(100, 50, -40, 30);
    expectRect(document.visibleRect(), VeskRect(60, 50, 40, 30));
    EXPECT_EQ(document.outputSize().width, 40);
    document.crop.reset();
    // Without a crop the visible area comes from the canvas bounds, and these are standardized
    // too: 10 - 10 = 0.
    document.canvasBounds = VeskRect(10, 10, -10, -10);
    expectRect(document.visibleRect(), VeskRect(0, 0, 10, 10));
}

TEST(VeskDocument, CanvasBoundsDefaultToTheUnionOfLayerFrames)
{
    const VeskDocument empty(std::vector<ImageLayer> {}, {});
    expectRect(empty.canvasBounds, VeskRect(0, 0, 0, 0));
    // A null rectangle and an empty one at the origin are different values; a document without
    // layers must hold the latter.
    EXPECT_FALSE(empty.canvasBounds.isNull());

    const QImage pixels = image(4, 4);
    const VeskDocument two({ ImageLayer(QUuid::createUuid(), pixels, VeskRect(0, 0, 10, 10)),
                             ImageLayer(QUuid::createUuid(), pixels, VeskRect(20, 30, 5, 5)) },
        {});
    expectRect(two.canvasBounds, VeskRect(0, 0, 25, 35));

    const VeskDocument givenNull(std::vector<ImageLayer> {}, {}, std::nullopt, std::nullopt, VeskRect::null());
    expectRect(givenNull.canvasBounds, VeskRect(0, 0, 0, 0));
    EXPECT_FALSE(givenNull.canvasBounds.isNull());

    // Bounds that are passed in win over the layers, even here, where they end at -2 and miss the
    // layer altogether.
    const VeskDocument given({ ImageLayer(QUuid::createUuid(), pixels, VeskRect(0, 0, 10, 10)) }, {}, std::nullopt, std::nullopt, VeskRect(-5, -5, 3, 3));
    expectRect(given.canvasBounds, VeskRect(-5, -5, 3, 3));
}

TEST(VeskDocument, LayerFrameDefaultsToPixelSize)
{
    const ImageLayer layer(QUuid::createUuid(), image(30, 20));
    expectRect(layer.frame, VeskRect(0, 0, 30, 20));
}

TEST(VeskDocument, AppendedImagesHangInOneColumnBelowTheCanvas)
{
    VeskDocument document({ ImageLayer(QUuid::createUuid(), image(200, 100)) }, {});
    document.crop = VeskRect(1, 1, 5, 5);
    const VeskDocument appended = document.appendingImages({ image(100, 50), image(80, 40) });
    ASSERT_EQ(appended.layers.size(), 3u);
    // Each image sits 24 below the previous bottom edge: 100 + 24 = 124, then 124 + 50 + 24 = 198.
    // The canvas ends at 198 + 40 = 238 and keeps its width of 200, as both images are narrower.
    expectRect(appended.layers[1].frame, VeskRect(0, 124, 100, 50));
    expectRect(appended.layers[2].frame, VeskRect(0, 198, 80, 40));
    expectRect(appended.canvasBounds, VeskRect(0, 0, 200, 238));
    EXPECT_NE(appended.layers[1].id, appended.layers[2].id);
    EXPECT_EQ(appended.crop, document.crop);
    // The receiver is a value and stays as it was.
    EXPECT_EQ(document.layers.size(), 1u);
    expectRect(document.canvasBounds, VeskRect(0, 0, 200, 100));
}

TEST(VeskDocument, FirstAppendedImageOfAnEmptyDocumentBecomesItsCanvas)
{
    const VeskDocument appended = VeskDocument().appendingImages({ image(100, 50) });
    ASSERT_EQ(appended.layers.size(), 1u);
    expectRect(appended.layers[0].frame, VeskRect(0, 0, 100, 50));
    expectRect(appended.canvasBounds, VeskRect(0, 0, 100, 50));

    // With no layers the column starts at the canvas' top, not below it.
    const VeskDocument offset = VeskDocument(std::vector<ImageLayer> {}, {}, std::nullopt, std::nullopt, VeskRect(10, 20, 300, 200)).appendingImages({ image(10, 10) });
    expectRect(offset.layers[0].frame, VeskRect(10, 20, 10, 10));
    expectRect(offset.canvasBounds, VeskRect(10, 20, 300, 200));

    const VeskDocument unchanged(image(10, 10), 1);
    // Equality also looks at bitmap identity, so appending nothing has to keep the same bitmap,
    // not an equal copy.
    EXPECT_EQ(unchanged.appendingImages({}), unchanged);
}

TEST(VeskDocument, CounterNumbersCountOnlyCounters)
{
    const Annotation a = documentAnnotation(AnnotationKind::counter({ 1, 1 }));
    const Annotation arrow = documentAnnotation(AnnotationKind::arrow({ 0, 0 }, { 5, 5 }));
    const Annotation b = documentAnnotation(AnnotationKind::counter({ 2, 2 }));
    const Annotation c = documentAnnotation(AnnotationKind::counter({ 3, 3 }));
    // The arrow sits between the first two counters, so b is third in the list but still number 2.
    const VeskDocument document(std::vector<ImageLayer> {}, { a, arrow, b, c });
    EXPECT_EQ(document.counterNumber(a.id), 1);
    EXPECT_EQ(document.counterNumber(b.id), 2);
    EXPECT_EQ(document.counterNumber(c.id), 3);
    EXPECT_EQ(document.counterNumber(arrow.id), std::nullopt);
    EXPECT_EQ(document.counterNumber(QUuid::createUuid()), std::nullopt);
}

TEST(VeskDocument, EqualityNoticesFramesAndBitmapIdentity)
{
    const VeskDocument document(image(10, 10), 1);
    VeskDocument framed = document;
    EXPECT_EQ(framed, document);
    // Zero padding gives the same output size as no frame, yet the two documents are not equal.
    framed.frame = FrameStyle { 0 };
    EXPECT_NE(framed, document);

    // Same id, frame and pixels, but a separately made bitmap.
    VeskDocument copiedPixels = document;
    copiedPixels.layers[0].image = document.layers[0].image.copy();
    // QImage compares pixels, so this proves the copy looks the same and that the inequality below
    // comes from identity alone.
    ASSERT_EQ(copiedPixels.layers[0].image, document.layers[0].image);
    EXPECT_NE(copiedPixels, document);

    VeskDocument cropped = document;
    cropped.crop = VeskRect(0, 0, 10, 10);
    EXPECT_NE(cropped, document);

    VeskDocument annotated = document;
    annotated.annotations.push_back(documentAnnotation(AnnotationKind::counter({ 0, 0 })));
    EXPECT_NE(annotated, document);
}

TEST(VeskDocument, ReplacingLayersKeepsCanvasBounds)
{
    VeskDocument document(image(10, 10), 1);
    // Bounds are settled at construction; changing the layers afterwards does not recompute them.
    document.layers.clear();
    expectRect(document.canvasBounds, VeskRect(0, 0, 10, 10));
}
