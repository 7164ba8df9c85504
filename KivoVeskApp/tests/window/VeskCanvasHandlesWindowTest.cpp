// The canvas's handles as the screen shows them: the canvas sits inside the
// editor window below the top bar, so a drawing step that confuses the
// widget's pixels with the window's shows its handles off their corners.

#include "KivoVeskApp/Canvas/VeskCanvasView.h"
#include "KivoVeskApp/Canvas/VeskInteractionRouter.h"
#include "KivoVeskApp/EditorModel/VeskCropSession.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"
#include "PlissaCore/PlissaAppearance.h"

#include <QtGui/QScreen>
#include <QtTest/QTest>

namespace kivo::test {
namespace {

class CanvasHandlesWindowTest : public EditorWindowTest {
protected:
    void SetUp() override
    {
        // Dark: the white handles stand out from the canvas around the image too.
        PlissaAppearance::setOverride(AppearanceMatch::dark);
        EditorWindowTest::SetUp();
    }
    void TearDown() override
    {
        EditorWindowTest::TearDown();
        PlissaAppearance::setOverride(std::nullopt);
    }

    // The canvas as the X server shows it, and where each handle's centre is
    // in that picture.
    static QImage shownCanvas(VeskCanvasView& canvas)
    {
        canvas.update();
        settle();
        QTest::qWait(200);
        settle();
        const QPoint origin = canvas.mapToGlobal(QPoint(0, 0));
        return canvas.screen()->grabWindow(0, origin.x(), origin.y(), canvas.width(), canvas.height()).toImage();
    }

    // Every handle's centre is white on screen: the handle is drawn there.
    static void expectHandlesAt(const QImage& shot, VeskCanvasView& canvas, const VeskInteractionRouter::HandleList& handles,
        const char* mode)
    {
        ASSERT_FALSE(handles.empty());
        for (const auto& entry : handles) {
            const QPoint centre = canvas.viewRect(VeskRect(entry.point.x, entry.point.y, 0, 0)).topLeft().toPoint();
            ASSERT_TRUE(shot.rect().contains(centre)) << mode;
            const QColor colour = shot.pixelColor(centre);
            EXPECT_TRUE(colour.red() >= 245 && colour.green() >= 245 && colour.blue() >= 245)
                << mode << " handle " << int(entry.handle) << " at " << centre.x() << "," << centre.y() << " shows "
                << colour.name().toStdString();
        }
    }
};

TEST_F(CanvasHandlesWindowTest, SelectionAndCropHandlesSitOnTheirCornersOnScreen)
{
    auto& controller = openFile({ 640, 420 });
    const QUuid box = QUuid::createUuid();
    controller.model().addAnnotation({ box, AnnotationKind::shape(ShapeVariant::rect, { 120, 90, 300, 200 }),
        VeskStyle(VeskColor::defaultAnnotationColor, 3, 18, true, 12) });
    controller.model().setSelection({ box });
    controller.window()->move(30, 30);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    VeskCanvasView& canvas = controller.canvas();
    ASSERT_GT(canvas.mapTo(controller.window(), QPoint(0, 0)).y(), 0) << "the canvas sits below the top bar";

    const double zoom = controller.model().zoom();
    const auto selection = canvas.selectionRect(box);
    ASSERT_TRUE(selection);
    expectHandlesAt(shownCanvas(canvas), canvas, VeskInteractionRouter::handles(*selection, zoom, false, false),
        "selection");

    controller.model().setActiveTool(VeskToolKind::crop);
    ASSERT_TRUE(controller.model().cropSession());
    expectHandlesAt(shownCanvas(canvas), canvas,
        VeskInteractionRouter::handles(controller.model().cropSession()->rect, controller.model().zoom(), true, false),
        "crop");
}

}
}
