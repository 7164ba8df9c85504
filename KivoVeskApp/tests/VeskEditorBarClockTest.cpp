#include "EditorWindowFixture.h"

#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskBottomBar.h"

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

}
}
