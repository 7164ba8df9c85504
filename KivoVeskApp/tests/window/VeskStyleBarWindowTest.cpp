/*
 * Drives the style bar's two popups through one unbroken run of pointer presses, each starting
 * from the state the last one left. The More popover is opened, closed and reopened, then
 * dismissed by a press on the swatch, before the palette gets its own open and close. More's open
 * state and the model's palette flag are checked beside the widgets' visibility.
 */
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskColourPaletteView.h"
#include "KivoVeskApp/Editor/VeskStyleBar.h"
#include "KivoVeskApp/Editor/VeskToolbar.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"

#include <QtCore/QProcess>
#include <QtTest/QTest>
#include <QtWidgets/QFrame>

namespace kivo::test {
namespace {

class StyleBarWindowTest : public EditorWindowTest {
protected:
    static void click(QWidget& target) { pointerClick(target); }
};

// The More button and the colour swatch toggle their popups when pressed with
// the real pointer under the session's window manager.
TEST_F(StyleBarWindowTest, MoreStyleOptionsAndTheSwatchOpenAndCloseTheirPopups)
{
    auto& controller = openFile({ 1400, 800 });
    controller.window()->resize(1400, 800);
    controller.window()->show();
    controller.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window()));
    controller.model().setActiveTool(VeskToolKind::arrow);
    settle();
    VeskStyleBar& bar = *controller.toolbar().styleBar();
    VeskBarButton* more = bar.moreButton();
    ASSERT_TRUE(more->isVisible());

    click(*more);
    // Fatal, because with the popover still shut the next press would open it and the closing
    // checks would mislead.
    ASSERT_TRUE(bar.morePopover()->isVisible());
    EXPECT_TRUE(more->openState());
    click(*more);
    EXPECT_FALSE(bar.morePopover()->isVisible()) << "a second press on More closes what the first opened";
    EXPECT_FALSE(more->openState());
    // Leaves the popover up on purpose: the first swatch press below needs an open popup to
    // dismiss.
    click(*more);
    EXPECT_TRUE(bar.morePopover()->isVisible()) << "and a third opens it again";

    // A press elsewhere only closes the popup (Qt does not pass it on under X11).
    VeskBarButton* swatch = bar.colourSwatch();
    ASSERT_TRUE(swatch->isVisible());
    click(*swatch);
    EXPECT_FALSE(bar.morePopover()->isVisible());
    EXPECT_FALSE(bar.palette()->isVisible());

    // With no popup left to absorb it, this press reaches the swatch.
    click(*swatch);
    ASSERT_TRUE(bar.palette()->isVisible());
    EXPECT_TRUE(controller.model().palettePresented());
    click(*swatch);
    EXPECT_FALSE(bar.palette()->isVisible()) << "a second press on the swatch closes the palette";
    EXPECT_FALSE(controller.model().palettePresented());
}

}
}
