// Rounded popups on the test session's X server, where no compositor runs:
// their corners show what lies beneath, and the colour palette's state
// follows what the user sees after the custom colour dialog.

#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskColourPaletteView.h"
#include "KivoVeskApp/Editor/VeskStyleBar.h"
#include "KivoVeskApp/Editor/VeskToolbar.h"
#include "KivoVeskApp/Editor/VeskUploadToast.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"
#include "PlissaCore/PlissaAppearance.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/X11WindowPlacement.h"

#include <QtCore/QProcess>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QColorDialog>

namespace kivo::test {
namespace {

class RoundedPopupWindowTest : public EditorWindowTest {
protected:
    void SetUp() override
    {
        PlissaAppearance::setOverride(AppearanceMatch::light);
        EditorWindowTest::SetUp();
    }
    void TearDown() override
    {
        EditorWindowTest::TearDown();
        PlissaAppearance::setOverride(std::nullopt);
    }

    static void pause()
    {
        for (int i = 0; i < 6; ++i) {
            QTest::qWait(50);
            settle();
        }
    }

    // An editor in front, its style bar showing the arrow's style.
    VeskEditorWindowController& openActiveEditor()
    {
        auto& controller = openFile({ 1400, 800 });
        controller.window()->resize(1400, 800);
        // The swatch is clicked where Qt lays it out in the resized window:
        // on two busy cores the window manager could still hold the old size.
        EXPECT_TRUE(waitUntilTheServerAgrees(*controller.window())) << "the window manager never gave the window its new size";
        controller.window()->activateWindow();
        // Only a wait: openbox may keep the focus elsewhere, and the clicks aim by place.
        static_cast<void>(QTest::qWaitForWindowActive(controller.window()));
        controller.model().setActiveTool(VeskToolKind::arrow);
        settle();
        return controller;
    }


    // The screen's pixel at the window's outermost top-left and bottom-right
    // corners: outside the rounded shape.
    static std::vector<QColor> cornerPixels(QWidget& window)
    {
        const QRect frame(window.mapToGlobal(QPoint(0, 0)), window.size());
        QScreen* screen = window.screen();
        std::vector<QColor> pixels;
        for (const QPoint& corner : { frame.topLeft(), frame.bottomRight() })
            pixels.push_back(screen->grabWindow(0, corner.x(), corner.y(), 1, 1).toImage().pixelColor(0, 0));
        return pixels;
    }
};

TEST_F(RoundedPopupWindowTest, TheToastAndThePaletteShowTheEditorBehindTheirCornersNotBlack)
{
    SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("xdotool")), "xdotool");
    auto& controller = openActiveEditor();
    ASSERT_TRUE(controller.window()->isActiveWindow());

    QPointer<VeskUploadToast> toast = VeskUploadToast::present(QStringLiteral("https://filebin.net/abc"), controller.window(), clock);
    ASSERT_TRUE(toast);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(toast));
    pause();
    for (const QColor& corner : cornerPixels(*toast))
        EXPECT_GT(qGray(corner.rgb()), 100) << "toast corner " << corner.name().toStdString();
    toast->close();
    settle();

    VeskStyleBar& bar = *controller.toolbar().styleBar();
    pointerClick(*bar.colourSwatch());
    ASSERT_TRUE(waitWithEvents([&] { return bar.palette()->isVisible(); }));
    pause();
    for (const QColor& corner : cornerPixels(*bar.palette()))
        EXPECT_GT(qGray(corner.rgb()), 100) << "palette corner " << corner.name().toStdString();
}

TEST_F(RoundedPopupWindowTest, AfterTheCustomColourDialogTheSwatchsNextPressOpensThePalette)
{
    SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("xdotool")), "xdotool");
    auto& controller = openActiveEditor();
    ASSERT_TRUE(controller.window()->isActiveWindow());
    VeskStyleBar& bar = *controller.toolbar().styleBar();
    VeskColourPaletteView& palette = *bar.palette();

    pointerClick(*bar.colourSwatch());
    ASSERT_TRUE(waitWithEvents([&] { return palette.isVisible(); }));
    pointerClick(*palette.customButton());
    ASSERT_TRUE(waitWithEvents([&] { return palette.customDialog() != nullptr; }));
    // The user picks a colour and closes the dialog; by then the palette
    // has gone (the dialog took the pointer from it) or is still up.
    palette.customDialog()->close();
    pause();
    EXPECT_EQ(controller.model().palettePresented(), palette.isVisible()) << "marked as it shows";

    const bool shown = palette.isVisible();
    pointerClick(*bar.colourSwatch());
    EXPECT_TRUE(waitWithEvents([&] { return palette.isVisible() != shown; }, 5000)) << "the swatch's next press is not swallowed";
    EXPECT_EQ(controller.model().palettePresented(), palette.isVisible());
}

}
}
