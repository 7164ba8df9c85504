#include "CaptureOverlayFixture.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>

using namespace kivo;
using namespace kivo::test;

namespace {

std::vector<DisplayCapture> overlayMemoryMonitors()
{
    return { overlayDisplay(1, QRectF(0, 0, 640, 400), 400), overlayDisplay(2, QRectF(640, 0, 640, 400), 400) };
}

// Overlay windows that still exist, shown or hidden.
long liveOverlayWindows()
{
    const auto widgets = QApplication::topLevelWidgets();
    return std::count_if(widgets.begin(), widgets.end(), [](QWidget* w) { return qobject_cast<CaptureOverlayView*>(w); });
}

// True when nothing but the caller's copies refers to the stills' pixels.
bool onlyCallerHolds(std::vector<QImage>& stills)
{
    return std::all_of(stills.begin(), stills.end(), [](QImage& image) { return image.isDetached(); });
}

}

// A tray app sits idle for hours between captures: once the overlay ends it must
// hold none of the frozen stills (8 MB per 1920 x 1080 display), whether the user
// cancelled or chose an area, and its hidden windows go when told to.
TEST(CaptureOverlayMemory, EndedOverlayKeepsNoStillAndItsSpareWindowsCanGo)
{
    const long before = liveOverlayWindows();
    OverlayFixture f;
    auto displays = overlayMemoryMonitors();
    std::vector<QImage> stills { displays[0].image, displays[1].image };
    f.present(std::move(displays), {}, CaptureMode::area);
    EXPECT_FALSE(onlyCallerHolds(stills));
    QTest::keyClick(f.view(0), Qt::Key_Escape);
    ASSERT_EQ(f.answers, 1);
    EXPECT_TRUE(onlyCallerHolds(stills));
    EXPECT_TRUE(f.controller.displays().empty());
    EXPECT_EQ(f.controller.spareViewCount(), 2u);

    // The next presentation reuses the hidden windows; a chosen area keeps only
    // its own display's still, in the outcome.
    displays = overlayMemoryMonitors();
    stills = { displays[0].image, displays[1].image };
    f.present(std::move(displays), {}, CaptureMode::area);
    EXPECT_EQ(f.controller.spareViewCount(), 0u);
    EXPECT_EQ(liveOverlayWindows(), before + 2);
    QTest::mousePress(f.view(1), Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseRelease(f.view(1), Qt::LeftButton, {}, QPoint(300, 150));
    ASSERT_EQ(f.answers, 2);
    ASSERT_TRUE(f.outcome && f.outcome->capture);
    EXPECT_TRUE(stills[0].isDetached());
    EXPECT_FALSE(stills[1].isDetached());
    f.outcome.reset();
    EXPECT_TRUE(onlyCallerHolds(stills));

    f.controller.releaseSpareViews();
    EXPECT_EQ(f.controller.spareViewCount(), 0u);
    EXPECT_EQ(liveOverlayWindows(), before);
}
