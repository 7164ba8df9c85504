#include "EditorWindowFixture.h"

#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskBottomBar.h"
#include "KivoVeskApp/Editor/VeskColourPaletteView.h"
#include "KivoVeskApp/Editor/VeskStyleBar.h"
#include "KivoVeskApp/Editor/VeskToolbar.h"

#include <QtWidgets/QFrame>

namespace kivo::test {
namespace {

using EditorBarClockTest = EditorWindowTest;

TEST_F(EditorBarClockTest, TheBottomBarsButtonsAnimateOnTheEditorsClock)
{
    VeskEditorWindowController& controller = openFile();
    const auto bottom = controller.bottomBar().findChildren<VeskBarButton*>();
    ASSERT_GE(bottom.size(), 3); // share, duplicate, copy and the upload control's
    for (VeskBarButton* button : bottom)
        EXPECT_EQ(&button->animationClock(), &clock) << button->accessibleName().toStdString();
}

// The style bar's colour palette and "More style options" are made only when
// first shown, long after the editor handed its clock to the bars: their
// buttons still animate on it.
TEST_F(EditorBarClockTest, ThePopupsMadeOnFirstUseAnimateOnTheEditorsClock)
{
    VeskEditorWindowController& controller = openFile();
    VeskStyleBar& bar = *controller.toolbar().styleBar();
    bar.showMoreOptions();
    bar.morePopover()->hide();
    bar.showPalette();
    bar.palette()->hide();
    for (QWidget* popup : { static_cast<QWidget*>(bar.morePopover()), static_cast<QWidget*>(bar.palette()) }) {
        const auto buttons = popup->findChildren<VeskBarButton*>();
        EXPECT_FALSE(buttons.empty()) << popup->metaObject()->className();
        for (VeskBarButton* button : buttons)
            EXPECT_EQ(&button->animationClock(), &clock) << button->accessibleName().toStdString();
    }
}

}
}
