/*
 * Checks the eyedropper from the pixel it reads to the loupe it draws and the hex code it copies.
 * The picker renders the document as an export would show it, keeps that raster while document and
 * scale stay the same, and answers each point with a colour, a small cut-out around it and the
 * cell of the sampled pixel. The loupe tests paint such a sample into an image and read single
 * pixels back. The copy tests go through the editor model with an in-memory clipboard, and the
 * last test covers how colour tokens resolve in light and dark.
 */
#include "EditorModelFixture.h"

#include "KivoDesign/KivoVeskCanvasColors.h"
#include "KivoVeskApp/Canvas/ColorInAppearance.h"
#include "KivoVeskApp/Canvas/VeskColorPicker.h"
#include "Platform/MemoryPasteboard.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtGui/QPainter>

namespace kivo::test {
namespace {

// A layer whose pixels are set one by one (premultiplied RGBA, as rendered).
QImage gradientImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        // Each pixel's colour tells its position: red is ten times the column and green ten times
        // the row, wrapping at 256. A colour of (120, 130, 77) thus means column 12, row 13.
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor(x * 10 % 256, y * 10 % 256, 77));
    }
    return image;
}

VeskDocument documentOf(QImage image)
{
    return VeskDocument(image, 1);
}

TEST(VeskColorPicker, SamplesWhatTheExportShowsIncludingAnnotations)
{
    VeskDocument document = documentOf(solidImage(40, 30, QColor(10, 200, 30)));
    // The red rectangle covers the right half, x 20 to 40, so one point is sampled on the bare
    // image and one on the annotation.
    document.annotations.push_back(
        withKind(AnnotationKind::shape(ShapeVariant::filledRect, { 20, 0, 20, 30 }),
            VeskStyle(VeskColor { 1, 0, 0, 1 }, 3, 18, true, 12)));
    VeskColorPicker picker;
    auto onImage = picker.sample(document, { 5, 5 }, 1);
    ASSERT_TRUE(onImage);
    EXPECT_EQ(onImage->hex, "#0AC81E");
    EXPECT_EQ(onImage->color, QColor(10, 200, 30));
    auto onAnnotation = picker.sample(document, { 30, 15 }, 1);
    ASSERT_TRUE(onAnnotation);
    EXPECT_EQ(onAnnotation->hex, "#FF0000");
}

TEST(VeskColorPicker, OutsideTheOutputThereIsNoSample)
{
    VeskColorPicker picker;
    VeskDocument document = documentOf(solidImage(40, 30));
    // The right and bottom edges are exclusive: x = 40 is outside a 40 wide image, while 39.9
    // still falls in its last column.
    for (VeskPoint p : { VeskPoint { -0.5, 5 }, VeskPoint { 5, -0.1 }, VeskPoint { 40, 5 }, VeskPoint { 5, 30 } })
        EXPECT_FALSE(picker.sample(document, p, 1)) << p.x << "," << p.y;
    EXPECT_TRUE(picker.sample(document, { 39.9, 29.9 }, 1));
}

TEST(VeskColorPicker, FrameMarginSamplesUpToThePaddingOutsideTheVisibleRect)
{
    VeskDocument document = documentOf(solidImage(40, 30));
    // With 10 of padding the output runs from -10 to 50 across and -10 to 40 down, so -9.5 has a
    // sample and -10.5 has none.
    document.frame = FrameStyle { 10 };
    VeskColorPicker picker;
    EXPECT_TRUE(picker.sample(document, { -9.5, -9.5 }, 1));
    EXPECT_TRUE(picker.sample(document, { 49.5, 39.5 }, 1));
    EXPECT_FALSE(picker.sample(document, { -10.5, 5 }, 1));
    // Inside, the content is where it always was.
    EXPECT_EQ(picker.sample(document, { 5, 5 }, 1)->hex, "#2878C8");
}

TEST(VeskColorPicker, CropShiftsTheOutputOrigin)
{
    VeskDocument document = documentOf(gradientImage(30, 30));
    document.crop = VeskRect { 10, 10, 10, 10 };
    VeskColorPicker picker;
    // Document point (12, 13) is pixel (12, 13) of the layer.
    EXPECT_EQ(picker.sample(document, { 12.5, 13.5 }, 1)->color, QColor(120, 130, 77));
    // This point lies on the layer but left of and above the crop, which makes it no part of the
    // output.
    EXPECT_FALSE(picker.sample(document, { 5, 5 }, 1));
}

TEST(VeskColorPicker, HalfTransparentPixelsAreUnpremultipliedAndClearOnesReadBlack)
{
    QImage image(2, 1, QImage::Format_RGBA8888_Premultiplied);
    auto* bytes = image.bits();
    // Two pixels written as raw premultiplied bytes, so that no conversion alters them. Undoing
    // the alpha of 128 gives 64 * 255 / 128 = 128 (80 hex) for red and 32 * 255 / 128 = 64 (40
    // hex) for green.
    const unsigned char pixels[] = { 64, 32, 0, 128, 0, 0, 0, 0 };
    std::copy(std::begin(pixels), std::end(pixels), bytes);
    VeskColorPicker picker;
    VeskDocument document = documentOf(image);
    auto half = picker.sample(document, { 0.5, 0.5 }, 1);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->hex, "#804000");
    // The picked colour is reported as opaque even though the pixel was not.
    EXPECT_EQ(half->color.alpha(), 255);
    // With zero alpha there is nothing to divide by, so the result has to be plain black.
    EXPECT_EQ(picker.sample(document, { 1.5, 0.5 }, 1)->hex, "#000000");
}

TEST(VeskColorPicker, NeighbourhoodStaysInsideTheRasterAndTheCellFollowsThePixel)
{
    VeskDocument document = documentOf(gradientImage(20, 20));
    VeskColorPicker picker;
    struct Case {
        VeskPoint point;
        QRect cell;
        QColor topLeftOfCutOut;
    };
    // The cut-out is 11 pixels wide and starts 5 before the sampled one, kept within 0 and 20 - 11
    // = 9. Pixel 10 starts at 5 and is cell 5; pixel 19 starts at 9 and is cell 10; pixel 2 starts
    // at 0 and is cell 2.
    const std::vector<Case> cases {
        { { 0.2, 0.2 }, QRect(0, 0, 1, 1), QColor(0, 0, 77) },
        { { 10.5, 10.5 }, QRect(5, 5, 1, 1), QColor(50, 50, 77) },
        { { 19.5, 19.5 }, QRect(10, 10, 1, 1), QColor(90, 90, 77) },
        { { 19.5, 2.5 }, QRect(10, 2, 1, 1), QColor(90, 0, 77) },
    };
    for (const Case& c : cases) {
        auto sample = picker.sample(document, c.point, 1);
        ASSERT_TRUE(sample);
        EXPECT_EQ(sample->pixels.size(), QSize(11, 11));
        EXPECT_EQ(sample->cell, c.cell) << c.point.x << "," << c.point.y;
        EXPECT_EQ(sample->pixels.pixelColor(0, 0), c.topLeftOfCutOut);
        // Ties the two parts of the answer together: the cell has to point at the very pixel the
        // colour came from.
        EXPECT_EQ(sample->pixels.pixelColor(sample->cell.topLeft()), sample->color);
    }
}

TEST(VeskColorPicker, SmallImagesGiveTheWholeWidthOrHeight)
{
    VeskColorPicker picker;
    auto sample = picker.sample(documentOf(gradientImage(5, 3)), { 4.5, 2.5 }, 1);
    ASSERT_TRUE(sample);
    // An image smaller than 11 x 11 is returned whole, so the cell is simply the pixel's own
    // position, (4, 2).
    EXPECT_EQ(sample->pixels.size(), QSize(5, 3));
    EXPECT_EQ(sample->cell, QRect(4, 2, 1, 1));
}

TEST(VeskColorPicker, ScaleTwoReadsTheDenserRaster)
{
    QImage image = solidImage(10, 10, QColor(200, 0, 0));
    {
        // The inner scope ends the painter before the image is handed to the document.
        QPainter painter(&image);
        painter.fillRect(QRect(5, 0, 5, 10), QColor(0, 0, 200));
    }
    VeskColorPicker picker;
    VeskDocument document = documentOf(image);
    // Points are multiplied by the scale before rounding down: 7.75 * 2 = 15.5 gives column 15 and
    // 1.25 * 2 = 2.5 gives row 2.
    auto sample = picker.sample(document, { 7.75, 1.25 }, 2);
    ASSERT_TRUE(sample);
    EXPECT_EQ(picker.raster().size(), QSize(20, 20));
    EXPECT_EQ(sample->hex, "#0000C8");
    // Raster pixel (15, 2): the cut-out starts at column 9 and row 0.
    EXPECT_EQ(sample->cell, QRect(6, 2, 1, 1));
    EXPECT_EQ(picker.sample(document, { 1.25, 8.75 }, 2)->hex, "#C80000");
}

TEST(VeskColorPicker, RendersOncePerDocumentAndScale)
{
    VeskColorPicker picker;
    VeskDocument document = documentOf(gradientImage(30, 30));
    // Five different points share one rendering, since neither document nor scale changes between
    // them.
    for (int i = 0; i < 5; ++i)
        picker.sample(document, { double(i), double(i) }, 1);
    EXPECT_EQ(picker.renderCount(), 1);
    ASSERT_TRUE(picker.data());
    EXPECT_EQ(picker.data()->size(), picker.raster().sizeInBytes());
    // A new scale alone calls for a new raster, and so does the changed document after it.
    picker.sample(document, { 1, 1 }, 2);
    EXPECT_EQ(picker.renderCount(), 2);
    document.annotations.push_back(rectangle({ 1, 1, 5, 5 }));
    picker.sample(document, { 1, 1 }, 2);
    EXPECT_EQ(picker.renderCount(), 3);
    // A point outside asks for nothing to be rendered.
    picker.sample(VeskDocument(gradientImage(4, 4), 1), { 50, 50 }, 2);
    EXPECT_EQ(picker.renderCount(), 3);
}

class PickColorTest : public EditorModelTest {
protected:
    void SetUp() override
    {
        makeModel(VeskDocument(solidImage(80, 60, QColor(0x12, 0x34, 0x56)), 1));
        model->setPresentColorNotice([this](const QString& text) { notices.push_back(text); });
        // Something is on the clipboard beforehand, so a test can tell an untouched clipboard from
        // an overwritten one.
        PasteboardItem before;
        before.setData("text/plain", "what the user copied");
        (void)pasteboard.writeItem(before);
    }

    MemoryPasteboard pasteboard;
    std::vector<QString> notices;
};

TEST_F(PickColorTest, CopiesTheHexCodeAsPlainTextAndTellsTheUser)
{
    // Taken after SetUp's own write, so a higher count can come only from the pick.
    const auto before = pasteboard.changeCount();
    EXPECT_EQ(model->pickColor({ 10, 10 }, pasteboard), QString("#123456"));
    EXPECT_GT(pasteboard.changeCount(), before);
    // The earlier content is replaced as a whole and the code is offered as plain text alone.
    EXPECT_EQ(pasteboard.availableTypes(), std::vector<std::string> { "text/plain" });
    EXPECT_EQ(pasteboard.data("text/plain"), "#123456");
    EXPECT_EQ(notices, std::vector<QString> { "Copied #123456" });
    EXPECT_EQ(model->currentColor(), VeskColor::defaultAnnotationColor) << "picking leaves the annotation colour";
}

TEST_F(PickColorTest, AClickOutsideTheImageLeavesTheClipboardAlone)
{
    const auto before = pasteboard.changeCount();
    // The image is 80 wide, so x = 90 has no sample; nothing is written and no notice appears.
    EXPECT_EQ(model->pickColor({ 90, 10 }, pasteboard), std::nullopt);
    EXPECT_EQ(pasteboard.changeCount(), before);
    EXPECT_EQ(pasteboard.data("text/plain"), "what the user copied");
    EXPECT_TRUE(notices.empty());
}

TEST_F(PickColorTest, ARefusedWriteIsNotAnnouncedAsACopy)
{
    // Refusal is switched on after SetUp has stored the user's text. The sample itself succeeds
    // here, so the empty result and the missing notice come from the failed write.
    pasteboard.setRefusesWrites(true);
    EXPECT_EQ(model->pickColor({ 10, 10 }, pasteboard), std::nullopt);
    EXPECT_EQ(pasteboard.data("text/plain"), "what the user copied");
    EXPECT_TRUE(notices.empty());
}

TEST(VeskColorPickerLoupe, PanelSitsBesideThePointerAndIsPushedInsideTheVisibleRect)
{
    const QRectF visible(0, 0, 500, 400);
    struct Case {
        QPointF point;
        QRectF visible;
        QPointF origin;
    };
    const std::vector<Case> cases {
        { { 100, 100 }, visible, { 120, 120 } },
        // Near the right and bottom edges it is pushed in, 8 from them,
        // even over the pointer.
        { { 450, 100 }, visible, { 500 - 108 - 8, 120 } },
        { { 100, 390 }, visible, { 120, 400 - 116 - 8 } },
        // Never closer than 8 to the origin.
        { { -40, -30 }, visible, { 8, 8 } },
        // A visible rect smaller than the panel keeps it at the margin.
        { { 10, 10 }, QRectF(0, 0, 60, 60), { 8, 8 } },
        // A scrolled canvas: the visible rect does not start at the origin.
        { { 900, 700 }, QRectF(400, 300, 600, 450), { 1000 - 116, 750 - 124 } },
    };
    for (const Case& c : cases) {
        // The panel starts 20 right of and below the point, is pulled back to end 8 before the far
        // edges, and is then kept at least 8 from the near ones. That last step wins when there is
        // no room: for 60 x 60 the pull gives 60 - 108 - 8 = -56, which becomes 8.
        const QRectF panel = VeskColorPicker::loupeRect(c.point, c.visible);
        EXPECT_EQ(panel.topLeft(), c.origin) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(panel.size(), QSizeF(108, 116));
    }
}

TEST(VeskColorPickerLoupe, DrawsMagnifiedPixelsOutlinedCellSwatchOnTheSurface)
{
    VeskColorPicker picker;
    auto sample = picker.sample(VeskDocument(gradientImage(20, 20), 1), { 10.5, 10.5 }, 1);
    ASSERT_TRUE(sample);
    QImage canvas(300, 300, QImage::Format_ARGB32_Premultiplied);
    // Black differs from the light surface, so an area the loupe failed to paint would show up in
    // the checks.
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        VeskColorPicker::drawLoupe(painter, *sample, { 50, 50 }, QRectF(0, 0, 300, 300), AppearanceMatch::light);
        // The painter belongs to the caller, so drawing the loupe must leave its composition mode
        // as it was.
        EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_SourceOver);
    }
    // The pointer position (50, 50) plus the offset of 20, with plenty of room on all sides.
    const QPoint panel(70, 70);
    EXPECT_EQ(canvas.pixelColor(panel + QPoint(54, 2)), QColor(255, 255, 255)) << "surface, light";
    // Each pixel of the 11 x 11 cut-out covers 84 / 11 points, crisp.
    const double cell = 84.0 / 11;
    // Reads the middle of a magnified cell. Column 3 is at 12 + int(3.5 * 7.64) = 38 from the
    // panel's left edge, well away from any blending at the cell's borders.
    auto magnified = [&](int column, int row) {
        return canvas.pixelColor(panel + QPoint(12 + int((column + 0.5) * cell), 8 + int((row + 0.5) * cell)));
    };
    EXPECT_EQ(magnified(0, 0), sample->pixels.pixelColor(0, 0));
    EXPECT_EQ(magnified(3, 7), sample->pixels.pixelColor(3, 7));
    // The outline of the sampled cell is drawn in ink.
    const QColor ink = cgColorInAppearance(PlissaChrome::ink(), AppearanceMatch::light);
    // Looks one pixel above and below as well, because a cell edge falls between pixels: 5 * 84 /
    // 11 is about 38.2.
    auto inkNear = [&](QPoint p) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (canvas.pixelColor(p + QPoint(0, dy)) == ink)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(inkNear(panel + QPoint(12 + int(5.5 * cell), 8 + int(5 * cell)))) << "top edge of the cell";
    // Row 3 is away from the sampled cell (5, 5), so ink found here would mean a grid or an
    // outline in the wrong place.
    EXPECT_FALSE(inkNear(panel + QPoint(12 + int(5.5 * cell), 8 + int(3 * cell)))) << "other cells are not outlined";
    EXPECT_EQ(canvas.pixelColor(panel + QPoint(15, 103)), sample->color) << "swatch";
}

TEST(ColorInAppearance, TokensResolveToTheirRowForEachAppearance)
{
    struct Case {
        const PlissaColor& token;
        QColor light;
        QColor dark;
    };
    const std::vector<Case> cases {
        { KivoVeskCanvasColors::background(), QColor(236, 238, 241), QColor(23, 25, 30) },
        { KivoVeskCanvasColors::checkerLight(), QColor(255, 255, 255), QColor(49, 51, 56) },
        { KivoVeskCanvasColors::checkerShade(), QColor(222, 224, 228), QColor(37, 39, 44) },
        { KivoVeskCanvasColors::outline(), QColor(110, 113, 120), QColor(144, 148, 156) },
        { PlissaChrome::surface(), QColor(255, 255, 255), QColor(21, 33, 68) },
        { PlissaChrome::ink(), QColor(11, 20, 51), QColor(244, 241, 234) },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cgColorInAppearance(c.token, AppearanceMatch::light), c.light);
        EXPECT_EQ(cgColorInAppearance(c.token, AppearanceMatch::dark), c.dark);
        // When no appearance matches, the light row is the fallback.
        EXPECT_EQ(cgColorInAppearance(c.token, AppearanceMatch::none), c.light);
    }
}

}
}
