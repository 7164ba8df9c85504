/*
 * Tests what the canvas paints by drawing it into an image and checking single pixels, whole
 * frames and render counters. CanvasDrawingTest pins the light appearance and offers frame(), on
 * which the fixtures for the crop label, the handle hover and the kept document picture build. The
 * picture tests compare a frame drawn through the kept picture with one drawn while it is switched
 * off. The counters tell which path ran, so the tests read them at set points between frames.
 * Appearance and reduced motion are set apart from the canvas and are reset in TearDown.
 */
#include "KivoVeskApp/tests/CanvasViewFixture.h"

#include "KivoVeskApp/Canvas/VeskCanvasCursors.h"
#include "PlissaCore/PlissaAppearance.h"
#include "PlissaSettings/SettingsRow.h"

#include <QtGui/QPainter>

namespace kivo::test {
namespace {

QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

// Compares channel by channel, so each of red, green and blue may be off by the tolerance on its
// own. Alpha is ignored. The default of 3 leaves room for rounding in blending.
bool near(QColor a, QColor b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// How much lighter than `background` the area is, counted in fully white pixels.
double inkOverBackground(const QImage& image, const QRect& area, int background)
{
    // Darker pixels count as zero instead of cancelling lighter ones. With a background of 55, a
    // pixel of lightness 155 adds 100, which the division by 200 turns into half a white pixel.
    // The background must be below 255, or the divisor is zero.
    double ink = 0;
    // QRect's bottom() and right() name the last row and column inside the area, hence the
    // inclusive comparisons.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ink += std::max(image.pixelColor(x, y).lightness() - background, 0);
    }
    return ink / (255 - background);
}

// The ink of `text` drawn by itself in white on black, centred at the top of a box of `size`.
double inkOfWhiteText(const QString& text, const QFont& font, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    // Antialiased glyph edges add fractional ink, which is why ink is summed by lightness and not
    // counted as lit pixels.
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(image.rect()), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
    // Painting has to be finished before the pixels are read back.
    painter.end();
    return inkOverBackground(image, image.rect(), 0);
}

class CanvasDrawingTest : public CanvasViewTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, so that whatever it builds already meets the light appearance
        // and the expected colours do not depend on the machine's own setting.
        PlissaAppearance::setOverride(AppearanceMatch::light);
        CanvasViewTest::SetUp();
    }
    void TearDown() override
    {
        CanvasViewTest::TearDown();
        PlissaAppearance::setOverride(std::nullopt);
        // Some tests turn reduced motion on; left on, it would make the handles of later hover
        // tests jump to full size.
        SettingsRow::setReduceMotion(false);
    }

    // Paints the whole canvas at one pixel per view point, so pixel coordinates in the tests are
    // view coordinates. The image is not filled beforehand: comparing two frames relies on
    // drawCanvas covering the full rectangle it is given.
    QImage frame()
    {
        QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        canvas->drawCanvas(painter, QRectF(image.rect()));
        painter.end();
        return image;
    }

    void useTransparentCapture(int side)
    {
        QImage clear(side, side, QImage::Format_RGBA8888_Premultiplied);
        // A new QImage has undefined pixels, so the transparency has to be written explicitly for
        // the checkerboard to show through.
        clear.fill(Qt::transparent);
        useDocument(VeskDocument(clear, 1));
    }
};

TEST_F(CanvasDrawingTest, TransparentPixelsShowTheCheckerboardInViewPoints)
{
    useTransparentCapture(64);
    // The zoom of 2 tells view points from document points: squares of 8 view points alternate at
    // x = 4 and x = 12, while squares scaled with the document would be 16 wide and give both
    // points the same colour.
    canvas->setZoom(2, false);
    const QImage image = frame();
    const QColor light = rgb(255, 255, 255);
    const QColor shade = rgb(222, 224, 228);
    // 16-point tiles whatever the zoom: shaded squares top-left and bottom-right.
    EXPECT_TRUE(near(image.pixelColor(4, 4), shade));
    EXPECT_TRUE(near(image.pixelColor(12, 4), light));
    EXPECT_TRUE(near(image.pixelColor(4, 12), light));
    EXPECT_TRUE(near(image.pixelColor(12, 12), shade));
    EXPECT_TRUE(near(image.pixelColor(20, 20), shade));
    EXPECT_EQ(canvas->checkerTileBuilds(), 1);
}

TEST_F(CanvasDrawingTest, ASmallDocumentIsCentredOnTheBackground)
{
    useTransparentCapture(64);
    // Centring leaves (200 - 64) / 2 = 68 points at the left and (160 - 64) / 2 = 48 at the top,
    // so (5, 5) is plain background and (72, 52) lies 4 points inside the output.
    canvas->resize(200, 160);
    const QImage image = frame();
    EXPECT_TRUE(near(image.pixelColor(5, 5), rgb(236, 238, 241)));
    // The output starts at (68, 48): its first square is shaded.
    EXPECT_TRUE(near(image.pixelColor(72, 52), rgb(222, 224, 228)));
    // The border is drawn on the output's edge.
    EXPECT_FALSE(near(image.pixelColor(68, 100), rgb(255, 255, 255), 20));
}

TEST_F(CanvasDrawingTest, SwitchingAppearanceRebuildsTheTileOnceAndPaintsDark)
{
    useTransparentCapture(64);
    frame();
    // The second frame must reuse the tile of the first, which is why the counter is still 1
    // below.
    frame();
    EXPECT_EQ(canvas->checkerTileBuilds(), 1);
    PlissaAppearance::setOverride(AppearanceMatch::dark);
    const QImage dark = frame();
    // Drawn again in dark, so that a tile rebuilt on each frame after the switch would push the
    // counter past 2.
    frame();
    EXPECT_EQ(canvas->checkerTileBuilds(), 2);
    EXPECT_TRUE(near(dark.pixelColor(4, 4), rgb(37, 39, 44)));
    EXPECT_TRUE(near(dark.pixelColor(12, 4), rgb(49, 51, 56)));
}

TEST_F(CanvasDrawingTest, ASelectedRectangleHasFourCornerHandlesAndNoEdgeHandles)
{
    // The test relies on a newly added annotation being selected; the size check below confirms it
    // before the selection is dereferenced.
    add(rectangle({ 100, 100, 200, 100 }, 3));
    ASSERT_EQ(model->selection().size(), 1u);
    const auto box = canvas->selectionRect(*model->selection().begin());
    ASSERT_TRUE(box);
    // The box lies 5.5 points outside the shape on each side: 100 - 5.5 = 94.5, 200 + 11 = 211 and
    // 100 + 11 = 111.
    EXPECT_EQ(*box, VeskRect(94.5, 94.5, 211, 111));
    const QImage image = frame();
    // Pixel 94 spans 94 to 95, so its middle is the box corner at 94.5; the far corners at 305.5
    // and 205.5 fall in pixels 305 and 205 in the same way.
    for (QPoint corner : { QPoint(94, 94), QPoint(305, 94), QPoint(305, 205), QPoint(94, 205) })
        EXPECT_TRUE(near(image.pixelColor(corner), rgb(255, 255, 255), 12)) << corner.x() << "," << corner.y();
    // These are the middles of the top and left edges, 94.5 + 211 / 2 = 200 and 94.5 + 111 / 2 =
    // 150, where edge handles would sit.
    EXPECT_FALSE(near(image.pixelColor(200, 94), rgb(255, 255, 255), 12));
    EXPECT_FALSE(near(image.pixelColor(94, 150), rgb(255, 255, 255), 12));
}

TEST_F(CanvasDrawingTest, ASelectedArrowHasTwoEndHandlesAndNoOutline)
{
    add(withKind(AnnotationKind::arrow({ 100, 300 }, { 400, 300 })));
    const QImage image = frame();
    EXPECT_TRUE(near(image.pixelColor(100, 300), rgb(255, 255, 255), 12));
    EXPECT_TRUE(near(image.pixelColor(400, 300), rgb(255, 255, 255), 12));
    // No outline around its box: the capture's colour shows just above it.
    EXPECT_TRUE(near(image.pixelColor(250, 280), rgb(40, 120, 200), 3));
}

TEST_F(CanvasDrawingTest, ASelectedImageHasItsOutlineAndCornerHandles)
{
    model->setSelection({ rootID() });
    // The view is 100 points larger than the capture both ways, which leaves a margin of 50 where
    // the outline can be told from the image. The right and bottom corners follow as 50 + 800 + 4
    // = 854 and 50 + 600 + 4 = 654.
    canvas->resize(900, 700);
    const QImage image = frame();
    // The capture sits at (50, 50); its box lies 4 points outside its frame.
    for (QPoint corner : { QPoint(46, 46), QPoint(854, 46), QPoint(854, 654), QPoint(46, 654) })
        EXPECT_TRUE(near(image.pixelColor(corner), rgb(255, 255, 255), 12)) << corner.x() << "," << corner.y();
    // The outline runs along the box's edges, over the background ...
    EXPECT_FALSE(near(image.pixelColor(46, 350), rgb(236, 238, 241), 10));
    // ... with no handle in the middle of an edge.
    EXPECT_FALSE(near(image.pixelColor(450, 46), rgb(255, 255, 255), 12));
}

TEST_F(CanvasDrawingTest, TheCropDimsOutsideAndLabelsItsSizeInPixels)
{
    model->beginCrop();
    model->setCropRect(VeskRect(200, 150, 400, 300));
    const QImage image = frame();
    // Outside the crop the capture is dimmed by 36 % black.
    const QColor dimmed = image.pixelColor(50, 50);
    // 64 % of the capture's colour (40, 120, 200) is (25.6, 76.8, 128), rounded here.
    EXPECT_TRUE(near(dimmed, rgb(26, 77, 128), 3)) << dimmed.name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(400, 300), rgb(40, 120, 200), 2));
    // Corner and edge handles: the crop is far larger than 32 points.
    EXPECT_TRUE(near(image.pixelColor(200, 150), rgb(255, 255, 255), 12));
    // x = 400 is the middle of the top edge, 200 + 400 / 2, and also the x on which the label is
    // centred.
    EXPECT_TRUE(near(image.pixelColor(400, 150), rgb(255, 255, 255), 12));

    const auto label = canvas->cropLabelRect();
    ASSERT_TRUE(label);
    // A label 28 high that starts 36 above the crop leaves a gap of 8 between the two.
    EXPECT_DOUBLE_EQ(label->y(), 150 - 36);
    EXPECT_DOUBLE_EQ(label->height(), 28);
    EXPECT_NEAR(label->center().x(), 400, 0.5);
    // The bubble is near-black with light text in it.
    const QColor bubble = image.pixelColor(int(label->left()) + 3, int(label->center().y()));
    // The sum stays below 90, so the three channels average under 30.
    EXPECT_LT(bubble.red() + bubble.green() + bubble.blue(), 90);
    // As much white ink as the size text takes in the label font, however thin
    // or bold the machine's monospaced font draws it.
    const QString text = VeskCanvasView::dimensionText(model->cropSession()->rect, 1);
    EXPECT_EQ(text, QString("400 \u00D7 300 px"));
    // The inset cuts off the bubble's rim, where the background shining past its corners would
    // count as ink. The reference text is drawn into a box of this same size, so both are clipped
    // alike.
    const QRect textArea = label->adjusted(9, 6, -9, -6).toAlignedRect();
    const double expected = inkOfWhiteText(text, VeskCanvasCursors::dimensionLabelAttributes().font, textArea.size());
    // Guards the division below: a font that draws nothing would leave no ink to compare with.
    ASSERT_GT(expected, 5) << "the label font draws nothing";
    // Ink is measured against the bubble's own lightness, since the bubble is not pure black and
    // would otherwise add ink over its whole area.
    const double drawn = inkOverBackground(image, textArea, bubble.lightness());
    EXPECT_NEAR(drawn / expected, 1.0, 0.2) << "drawn " << drawn << ", the text alone " << expected;
}

struct LabelCase {
    const char* name;
    double cropTop;   // view points
    double viewWidth;
    double expectedY;
};

// Takes its parameter through WithParamInterface because CanvasDrawingTest is already a gtest
// fixture; TestWithParam would bring in a second Test base.
class CropLabelPlacementTest : public CanvasDrawingTest, public ::testing::WithParamInterface<LabelCase> { };

TEST_P(CropLabelPlacementTest, SitsAboveTheCropOrInsideWhenThereIsNoRoom)
{
    const LabelCase& c = GetParam();
    model->beginCrop();
    // At zoom 1 a document point is as large as a view point, so cropTop can be compared with the
    // label's y directly.
    canvas->setZoom(1, false);
    model->setCropRect(VeskRect(10, c.cropTop, 60, 200));
    canvas->resize(int(c.viewWidth), 600);
    const auto label = canvas->cropLabelRect();
    ASSERT_TRUE(label);
    EXPECT_NEAR(label->y(), c.expectedY, 1e-9);
    // The label keeps 8 points free at either side, so a view 100 wide leaves it at most 84,
    // between x = 8 and x = 92.
    EXPECT_LE(label->width(), std::max(c.viewWidth - 16, 0.0));
    EXPECT_GE(label->left(), 8 - 1e-9);
    EXPECT_LE(label->right(), c.viewWidth - 8 + 1e-9);
}

// The label needs 36 points above the crop plus a margin of 8. At 44 it just fits, at y = 44 - 36
// = 8; at 43.9 it moves inside, 8 below the crop's top, to 51.9. At 300 it sits at 264, whatever
// the view's width.
INSTANTIATE_TEST_SUITE_P(Cases, CropLabelPlacementTest,
    ::testing::Values(LabelCase { "justBelowRoom", 43.9, 800, 43.9 + 8 }, LabelCase { "room", 44, 800, 8 },
        LabelCase { "farDown", 300, 800, 264 }, LabelCase { "narrowView", 300, 100, 264 }),
    [](const auto& info) { return std::string(info.param.name); });

class CanvasHoverTest : public CanvasDrawingTest {
protected:
    // A selected rectangle and the pointer resting on its top-left handle.
    VeskPoint hoverTopLeftHandle()
    {
        // Adding the rectangle also selects it, which gives it handles to hover.
        const QUuid id = add(rectangle({ 100, 100, 200, 100 }, 2));
        const VeskRect box = *canvas->selectionRect(id);
        canvas->router().mouseMoved(box.origin, {});
        // The exact point is returned because hoverAmount() tells handles apart by their position.
        return box.origin;
    }
};

TEST_F(CanvasHoverTest, AHoveredHandleGrowsOverNinetySixMilliseconds)
{
    // Growth is driven by the fixture's clock, which the test moves by hand, so it is linear and
    // exact here: 48 of 96 ms gives 0.5.
    const VeskPoint handle = hoverTopLeftHandle();
    ASSERT_TRUE(canvas->hoverPoint());
    EXPECT_EQ(*canvas->hoverPoint(), handle);
    EXPECT_DOUBLE_EQ(canvas->hoverAmount(handle), 0);
    EXPECT_TRUE(canvas->hoverAnimationRunning());
    clock.advance(std::chrono::milliseconds(48));
    EXPECT_NEAR(canvas->hoverAmount(handle), 0.5, 1e-9);
    clock.advance(std::chrono::milliseconds(48));
    EXPECT_DOUBLE_EQ(canvas->hoverAmount(handle), 1);
    clock.advance(std::chrono::milliseconds(100));
    // The running state is checked well past the end, 196 ms after the hover began, and not at the
    // very moment the amount reaches 1.
    EXPECT_FALSE(canvas->hoverAnimationRunning());
    // Other points never grow.
    EXPECT_DOUBLE_EQ(canvas->hoverAmount({ handle.x + 1, handle.y }), 0);
}

TEST_F(CanvasHoverTest, MovingOffTheHandleShrinksItAtOnce)
{
    const VeskPoint handle = hoverTopLeftHandle();
    // Lets the handle grow fully first, so the drop to 0 is from full size and cannot be mistaken
    // for growth that had not begun.
    clock.advance(std::chrono::milliseconds(200));
    canvas->router().mouseMoved({ 600, 500 }, {});
    EXPECT_FALSE(canvas->hoverPoint());
    EXPECT_DOUBLE_EQ(canvas->hoverAmount(handle), 0);
    EXPECT_FALSE(canvas->hoverAnimationRunning());
}

TEST_F(CanvasHoverTest, WithReducedMotionHandlesAreFullyGrownAtOnce)
{
    // Must be on before the pointer reaches the handle, since that is when growth would start.
    SettingsRow::setReduceMotion(true);
    const VeskPoint handle = hoverTopLeftHandle();
    EXPECT_DOUBLE_EQ(canvas->hoverAmount(handle), 1);
    EXPECT_FALSE(canvas->hoverAnimationRunning());
}

TEST_F(CanvasHoverTest, HandlesNeverGrowDuringADrag)
{
    // With reduced motion the handle would be at 1 straight away, so the 0 below comes from the
    // drag and not from an animation at its start.
    SettingsRow::setReduceMotion(true);
    const VeskPoint handle = hoverTopLeftHandle();
    canvas->router().mouseDown(handle, {}, 1);
    EXPECT_DOUBLE_EQ(canvas->hoverAmount(handle), 0);
}

// The canvas keeps the rendered document as a picture between frames: it must
// match a straight frame pixel for pixel and never show an older document.
class CanvasDocumentPictureTest : public CanvasDrawingTest {
protected:
    void addBusyAnnotations()
    {
        // The order matters: pictureEditTarget() finds these by index, from the rectangle at 0 to
        // the redaction at 3, and the RemoveCounter case expects the counter to be last.
        add(rectangle({ 100, 100, 200, 100 }, 3));
        add(withKind(AnnotationKind::arrow({ 50, 400 }, { 420, 330 })));
        add(withKind(AnnotationKind::text(TextContent { "Check this", VeskRect(420, 80, 220, 40) })));
        add(withKind(AnnotationKind::redact(VeskRect(500, 300, 160, 60))));
        add(withKind(AnnotationKind::counter({ 700, 520 })));
    }

    // Draws the reference frame with the kept picture switched off, then switches it on again for
    // the frames that follow. This counts as a document render too, so a counter read before it
    // does not fit a check made after it.
    QImage straightFrame()
    {
        canvas->setDocumentPictureEnabled(false);
        const QImage image = frame();
        canvas->setDocumentPictureEnabled(true);
        return image;
    }
};

struct PictureCase {
    const char* name;
    double zoom;
    QSize size;
};

class CanvasDocumentPictureMatchTest : public CanvasDocumentPictureTest,
                                       public ::testing::WithParamInterface<PictureCase> {};

TEST_P(CanvasDocumentPictureMatchTest, TheCachedFrameMatchesAStraightFrameExactly)
{
    addBusyAnnotations();
    canvas->setZoom(GetParam().zoom, false);
    // An empty size in the case means the fixture's own canvas size is kept.
    if (!GetParam().size.isEmpty())
        canvas->resize(GetParam().size);
    const QImage straight = straightFrame();
    const int rendersBefore = canvas->documentRenders();
    const QImage cached = frame();
    EXPECT_EQ(canvas->documentRenders(), rendersBefore + 1);
    EXPECT_TRUE(cached == straight);
    // Drawn again from the picture alone, still the same.
    EXPECT_TRUE(frame() == straight);
    EXPECT_EQ(canvas->documentRenders(), rendersBefore + 1);
}

// For the odd case the output is 800 * 0.37 = 296 wide and 600 * 0.37 = 222 high, so it starts at
// (901 - 296) / 2 = 302.5 and (703 - 222) / 2 = 240.5.
INSTANTIATE_TEST_SUITE_P(Cases, CanvasDocumentPictureMatchTest,
    ::testing::Values(PictureCase { "Zoom1", 1, {} }, PictureCase { "ZoomHalf", 0.5, {} },
        // An odd view size puts the centred output on a half point.
        PictureCase { "ZoomOddCentred", 0.37, QSize(901, 703) }, PictureCase { "ZoomTwo", 2, {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CanvasDocumentPictureTest, AChangeOfTheDocumentAfterAPaintShowsInTheNextPaint)
{
    // This first frame fills the kept picture, so the next one would show the old document if the
    // change went unnoticed.
    const QImage before = frame();
    const QUuid id = add(rectangle({ 100, 100, 200, 100 }, 6, VeskColor { 1, 1, 0, 1 }));
    // Without a selection no outline or handles are drawn, so the difference at (200, 100), on the
    // rectangle's top edge, comes from the document itself.
    model->setSelection({});
    const QImage added = frame();
    EXPECT_FALSE(near(before.pixelColor(200, 100), added.pixelColor(200, 100), 20));
    EXPECT_TRUE(added == straightFrame());
    // An edit of an existing annotation, and its undo, show at once as well.
    model->mutateDocument([&id](VeskDocument& document) {
        for (Annotation& a : document.annotations) {
            if (a.id == id)
                a.style.lineWidth = 20;
        }
    });
    EXPECT_TRUE(frame() == straightFrame());
    model->undo();
    EXPECT_TRUE(frame() == straightFrame());
}

// Edits of annotations redraw only their part of the kept picture; the frame
// must still match a straight one pixel for pixel, at every zoom.
struct PictureEdit {
    const char* name;
    // A std::function, so that lambdas of different types fit in one list of cases.
    std::function<void(VeskDocument&)> edit;
};

class CanvasDocumentPictureEditTest : public CanvasDocumentPictureTest,
                                      public ::testing::WithParamInterface<std::tuple<double, PictureEdit>> {};

TEST_P(CanvasDocumentPictureEditTest, RedrawsOnlyThePartThatChangedAndMatchesAStraightFrame)
{
    const auto& [zoom, edit] = GetParam();
    // Fine detail everywhere, so a part drawn with other sampling would show.
    QImage capture(800, 600, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < capture.height(); ++y) {
        // Neighbouring pixels differ in each row and column, and the third channel mixes x and y
        // so that the pattern is no plain gradient.
        for (int x = 0; x < capture.width(); ++x)
            capture.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, ((x ^ y) * 3) % 256));
    }
    useDocument(VeskDocument(capture, 1));
    addBusyAnnotations();
    model->setSelection({});
    canvas->resize(QSize(901, 703));
    canvas->setZoom(zoom, false);
    // Fills the picture that the edit will patch. Size and zoom are set before it, because a new
    // zoom makes a whole new picture and the partial path would not be taken.
    frame();
    const int partial = canvas->partialDocumentRenders();
    model->mutateDocument(edit.edit);
    const QImage updated = frame();
    // Checked before the straight frame is drawn; equal images alone would not show that a partial
    // redraw took place.
    EXPECT_EQ(canvas->partialDocumentRenders(), partial + 1);
    const QImage straight = straightFrame();
    ASSERT_EQ(updated.size(), straight.size());
    int differing = 0;
    int largest = 0;
    for (int y = 0; y < straight.height(); ++y) {
        for (int x = 0; x < straight.width(); ++x) {
            const QRgb a = updated.pixel(x, y);
            const QRgb b = straight.pixel(x, y);
            // Counts a pixel that differs in any channel, alpha included, while `largest` tracks
            // the biggest step in red, green or blue.
            differing += a != b;
            largest = std::max({ largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)) });
        }
    }
    // At a zoom that is no whole ratio Qt's scaled image sampling starts its
    // fixed-point steps where the redrawn part starts, so a pixel may come out
    // one level apart; anything stale would be far more.
    if (zoom == 0.5 || zoom == 1 || zoom == 2)
        EXPECT_EQ(differing, 0) << "largest difference " << largest;
    else
        EXPECT_LE(largest, 1) << differing << " pixels differ";
}

Annotation& pictureEditTarget(VeskDocument& document, int index)
{
    // at() throws when the index is out of range, so a changed set of annotations fails the test
    // instead of editing stray memory.
    return document.annotations.at(std::size_t(index));
}

// Four zooms combined with seven edits give 28 tests. Each edit changes, removes or adds one
// annotation and leaves the order of the others alone, which keeps it on the partial path.
INSTANTIATE_TEST_SUITE_P(Cases, CanvasDocumentPictureEditTest,
    ::testing::Combine(::testing::Values(1.0, 0.5, 0.37, 2.0),
        ::testing::Values(
            PictureEdit { "MoveRectangle", [](VeskDocument& d) { pictureEditTarget(d, 0).kind = AnnotationKind::shape(ShapeVariant::rect, VeskRect(130, 160, 200, 100)); } },
            PictureEdit { "ThickenRectangle", [](VeskDocument& d) { pictureEditTarget(d, 0).style.lineWidth = 24; } },
            PictureEdit { "MoveArrow", [](VeskDocument& d) { pictureEditTarget(d, 1).kind = AnnotationKind::arrow({ 60, 420 }, { 300, 200 }); } },
            PictureEdit { "RetypeText", [](VeskDocument& d) { pictureEditTarget(d, 2).kind = AnnotationKind::text(TextContent { "Changed text here", VeskRect(420, 80, 220, 40) }); } },
            PictureEdit { "MoveRedaction", [](VeskDocument& d) { pictureEditTarget(d, 3).kind = AnnotationKind::redact(VeskRect(470, 320, 160, 60)); } },
            PictureEdit { "RemoveCounter", [](VeskDocument& d) { d.annotations.pop_back(); } },
            PictureEdit { "AddEmoji", [](VeskDocument& d) { d.annotations.push_back(withKind(AnnotationKind::emoji(QStringLiteral("\U0001F600"), VeskRect(240, 240, 64, 64)))); } })),
    [](const auto& info) {
        const double zoom = std::get<0>(info.param);
        // gtest names take no decimal point, so the zoom goes in as a whole percentage: 0.37 gives
        // MoveArrowAtZoom37. Rounding keeps a product just below a whole number from losing one.
        return std::string(std::get<1>(info.param).name) + "AtZoom" + std::to_string(int(std::lround(zoom * 100)));
    });

TEST_F(CanvasDocumentPictureTest, ANewDrawingOrderOrANewLayerRendersTheWholePicture)
{
    addBusyAnnotations();
    frame();
    const int partial = canvas->partialDocumentRenders();
    const int renders = canvas->documentRenders();
    model->mutateDocument([](VeskDocument& d) { std::swap(d.annotations.front(), d.annotations.back()); });
    EXPECT_TRUE(frame() == straightFrame());
    model->mutateDocument([](VeskDocument& d) { d.crop = VeskRect(10, 10, 300, 200); });
    EXPECT_TRUE(frame() == straightFrame());
    EXPECT_EQ(canvas->partialDocumentRenders(), partial);
    // Two changes, each drawn once through the picture and once straight, make four renders; the
    // unchanged partial count shows that neither change was patched in.
    EXPECT_EQ(canvas->documentRenders(), renders + 4);
}

TEST_F(CanvasDocumentPictureTest, HoverAndSelectionRepaintsDoNotRenderTheDocument)
{
    const QUuid id = add(rectangle({ 100, 100, 200, 100 }, 2));
    frame();
    const int renders = canvas->documentRenders();
    model->setSelection({});
    // (200, 100) lies on the top edge of the rectangle, which is no longer selected and so can be
    // hovered.
    canvas->router().mouseMoved({ 200, 100 }, {});
    ASSERT_TRUE(canvas->router().hoverTarget());
    const QImage hovered = frame();
    model->setSelection({ id });
    frame();
    EXPECT_EQ(canvas->documentRenders(), renders);
    // The chrome itself is still drawn afresh: the hover outline shows.
    model->setSelection({});
    EXPECT_TRUE(hovered == straightFrame());
    // Lets the picture settle after the straight frame, so the counter read next is a fair
    // starting point.
    frame();
    // Zoom and appearance do make a new picture.
    const int settled = canvas->documentRenders();
    canvas->setZoom(0.5, false);
    frame();
    EXPECT_EQ(canvas->documentRenders(), settled + 1);
    PlissaAppearance::setOverride(AppearanceMatch::dark);
    frame();
    // The second dark frame must come from the picture: zoom and appearance add one render each,
    // two in all.
    frame();
    EXPECT_EQ(canvas->documentRenders(), settled + 2);
}

TEST_F(CanvasDocumentPictureTest, TheWidgetsOwnPaintShowsTheSameFrame)
{
    addBusyAnnotations();
    canvas->setZoom(0.5, false);
    // Both sides are converted to RGB32, so the format and alpha of the grabbed image do not enter
    // the comparison.
    const QImage straight = straightFrame().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(canvas->grab().toImage().convertToFormat(QImage::Format_RGB32) == straight);
    model->setSelection({});
    // Brings the kept picture up to date before the rectangle is added, so the next grab starts
    // from an older document.
    canvas->grab();
    add(rectangle({ 300, 300, 100, 100 }, 8));
    // Painted from the kept picture first, then compared with a straight frame.
    const QImage changed = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(changed == straightFrame().convertToFormat(QImage::Format_RGB32));
}

TEST_F(CanvasDocumentPictureTest, OnlyTheDirtyRectangleIsPainted)
{
    QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    // Magenta marks pixels that were not painted: (300, 300) lies outside the 100 by 100 rectangle
    // and must keep it, while (50, 50) shows the capture's colour.
    image.fill(Qt::magenta);
    QPainter painter(&image);
    canvas->drawCanvas(painter, QRectF(0, 0, 100, 100));
    painter.end();
    EXPECT_EQ(image.pixelColor(50, 50), QColor(40, 120, 200));
    EXPECT_EQ(image.pixelColor(300, 300), QColor(Qt::magenta));
}

}
}
