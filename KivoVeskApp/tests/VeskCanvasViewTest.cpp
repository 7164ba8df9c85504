/*
 * Checks how large the canvas makes itself and how view positions map to document points. Zoom,
 * scroll area, crop and frame each change that mapping, so the tests set one of these up, let the
 * canvas lay itself out and compare its size and a few mapped points. The zoom itself is stored in
 * the model, which is where its limits and change signals are observed. The base document is 800 x
 * 600 at zoom 1.
 */
#include "KivoVeskApp/tests/CanvasViewFixture.h"

#include <QtTest/QSignalSpy>

#include <cmath>
#include <limits>

namespace kivo::test {
namespace {

class CanvasLayoutTest : public CanvasViewTest { };

TEST_F(CanvasLayoutTest, StartsAtTheOutputSizeOfTheDocument)
{
    EXPECT_EQ(canvas->size(), QSize(800, 600));
    EXPECT_EQ(canvas->accessibleName(), QString("Screenshot canvas"));
    EXPECT_TRUE(canvas->acceptDrops());
}

TEST_F(CanvasLayoutTest, WithoutAScrollAreaTheFrameIsTheScaledOutput)
{
    canvas->setZoom(0.5, false);
    EXPECT_EQ(canvas->size(), QSize(400, 300));
    canvas->setZoom(1.25, false);
    EXPECT_EQ(canvas->size(), QSize(1000, 750));
}

TEST_F(CanvasLayoutTest, InASmallerScrollAreaTheDocumentStartsAtTheOrigin)
{
    embed(QSize(500, 400));
    view().updateLayout();
    // The viewport is smaller than the document, so the canvas keeps the full document size and
    // has no margin.
    EXPECT_EQ(view().size(), QSize(800, 600));
    const VeskPoint point = view().documentPoint(QPointF(0, 0));
    EXPECT_DOUBLE_EQ(point.x, 0);
    EXPECT_DOUBLE_EQ(point.y, 0);
}

TEST_F(CanvasLayoutTest, InALargerScrollAreaTheDocumentIsCentred)
{
    embed(QSize(1000, 900));
    view().setZoom(0.5, false);
    EXPECT_EQ(view().size(), QSize(1000, 900));
    // 400 x 300 in 1000 x 900: 300 and 300 of margin before it.
    const VeskPoint corner = view().documentPoint(QPointF(300, 300));
    EXPECT_DOUBLE_EQ(corner.x, 0);
    EXPECT_DOUBLE_EQ(corner.y, 0);
    // A click in the margin lies outside the document.
    const VeskPoint margin = view().documentPoint(QPointF(100, 100));
    // The margin of 300 is taken off before dividing by the zoom: (100 - 300) / 0.5 = -400.
    EXPECT_DOUBLE_EQ(margin.x, -400);
    EXPECT_DOUBLE_EQ(margin.y, -400);
    // The other way round: 300 + 100 * 0.5 = 350, and the 10 x 20 size is halved.
    EXPECT_EQ(view().viewRect(VeskRect(100, 100, 10, 20)), QRectF(350, 350, 5, 10));
}

TEST_F(CanvasLayoutTest, ACropSessionShowsTheWholeCanvasAndMapsAccordingly)
{
    model->mutateDocument([](VeskDocument& document) {
        document.crop = VeskRect(100, 100, 200, 100);
        document.frame = FrameStyle { 10 };
    });
    canvas->updateLayout();
    // The 200 x 100 crop plus 10 of frame on each side. View point (10, 10) is therefore the
    // crop's corner, document point (100, 100).
    EXPECT_EQ(canvas->size(), QSize(220, 120));
    const VeskPoint cropped = canvas->documentPoint(QPointF(10, 10));
    EXPECT_DOUBLE_EQ(cropped.x, 100);
    EXPECT_DOUBLE_EQ(cropped.y, 100);

    model->beginCrop();
    canvas->updateLayout();
    ASSERT_TRUE(model->cropSession());
    // Crop and frame are left out of what is shown during the session, while the model's document
    // keeps its crop.
    const VeskDocument shown = canvas->displayDocument();
    EXPECT_FALSE(shown.crop);
    EXPECT_FALSE(shown.frame);
    EXPECT_TRUE(model->document().crop);
    // Expressed through the model's zoom, so the check holds at whatever zoom the session uses.
    // Without a frame the document starts at the view's origin.
    EXPECT_EQ(canvas->size(), QSize(int(800 * model->zoom()), int(600 * model->zoom())));
    const VeskPoint whole = canvas->documentPoint(QPointF(10, 10));
    EXPECT_DOUBLE_EQ(whole.x, 10 / model->zoom());
    EXPECT_DOUBLE_EQ(whole.y, 10 / model->zoom());
}

// One request and the zoom the model must hold afterwards. The name becomes part of the test's
// name, so it has to be unique and made of letters, digits or underscores.
struct ZoomCase {
    const char* name;
    double requested;
    bool fits;
    double stored;
};

class CanvasZoomTest : public CanvasViewTest, public ::testing::WithParamInterface<ZoomCase> { };

TEST_P(CanvasZoomTest, ClampsToTheBoundsOfItsMode)
{
    const ZoomCase& c = GetParam();
    canvas->setZoom(c.requested, c.fits);
    // The upper bound is 4 in both modes; the lower is 0.05, or 0.0001 when fitting. A stored NaN
    // would fail here, as it equals nothing.
    EXPECT_DOUBLE_EQ(model->zoom(), c.stored);
    EXPECT_EQ(model->fitsWindow(), c.fits);
}

const double nan = std::numeric_limits<double>::quiet_NaN();

// NaN has to end at the lower bound of its mode and infinity at the upper one.
INSTANTIATE_TEST_SUITE_P(Cases, CanvasZoomTest,
    ::testing::Values(ZoomCase { "tenStoresFour", 10, false, 4 }, ZoomCase { "tenFittingStoresFour", 10, true, 4 },
        ZoomCase { "tinyWithoutFitting", 0.01, false, 0.05 }, ZoomCase { "tinyFitting", 0.01, true, 0.01 },
        ZoomCase { "tiniestFitting", 0.00001, true, 0.0001 }, ZoomCase { "nanWithoutFitting", nan, false, 0.05 },
        ZoomCase { "nanFitting", nan, true, 0.0001 }, ZoomCase { "plain", 1.5, false, 1.5 },
        ZoomCase { "infinity", std::numeric_limits<double>::infinity(), false, 4 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CanvasLayoutTest, SettingTheSameZoomAgainNotifiesNobodyButStillLaysOut)
{
    canvas->setZoom(0.5, false);
    // The spies are attached after the first setZoom, so they count just the repeated call.
    QSignalSpy zoomSpy(model.get(), &VeskEditorModel::zoomChanged);
    QSignalSpy fitSpy(model.get(), &VeskEditorModel::fitsWindowChanged);
    // Spoils the size on purpose; getting 400 x 300 back proves that the repeated call still ran
    // the layout.
    canvas->resize(10, 10);
    canvas->setZoom(0.5, false);
    EXPECT_EQ(zoomSpy.count(), 0);
    EXPECT_EQ(fitSpy.count(), 0);
    EXPECT_EQ(canvas->size(), QSize(400, 300));
}

TEST_F(CanvasLayoutTest, MagnifyMultipliesTheZoom)
{
    canvas->setZoom(2, true);
    canvas->magnify(0.5);
    // The amount is added to one: 2 * (1 + 0.5) = 3. Below, 3 * 0.001 = 0.003 is raised to 0.05,
    // the bound without fitting, since magnifying turned fitting off.
    EXPECT_DOUBLE_EQ(model->zoom(), 3);
    EXPECT_FALSE(model->fitsWindow());
    canvas->magnify(-0.999);
    EXPECT_DOUBLE_EQ(model->zoom(), 0.05);
}

TEST_F(CanvasLayoutTest, LayoutMarksTheWindowEditedWhenTheDocumentChanged)
{
    QWidget window;
    // Qt needs the [*] placeholder in the title of a window that is marked as modified.
    window.setWindowTitle("Editor[*]");
    canvas->setParent(&window);
    add(rectangle({ 10, 10, 50, 50 }));
    canvas->updateLayout();
    EXPECT_TRUE(window.isWindowModified());
    // Takes the canvas back before the window goes out of scope; a QWidget deletes its children,
    // and the fixture still owns this one.
    canvas->setParent(nullptr);
}

TEST(CanvasDimensionTextTest, RoundsEachScaledSide)
{
    EXPECT_EQ(VeskCanvasView::dimensionText(VeskRect(0, 0, 100.4, 50.6), 2), QString("201 \u00D7 101 px"));
    // A negative width counts by its size: 10.25 * 2 = 20.5, and the half rounds up to 21.
    EXPECT_EQ(VeskCanvasView::dimensionText(VeskRect(5, 5, -10.25, 3), 2), QString("21 \u00D7 6 px"));
    EXPECT_EQ(VeskCanvasView::dimensionText(VeskRect(0, 0, 0.2, 0.5), 1), QString("0 \u00D7 1 px"));
}

}
}
