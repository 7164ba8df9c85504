#include "CaptureOverlayFixture.h"

#include "Platform/PagePopulation.h"
#include "Platform/VirtualClock.h"

#include <QtGui/QBackingStore>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>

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

namespace {

// The image the window's backing store holds (offscreen and xcb stores are images).
const QImage* overlayStoreImage(QWidget* view)
{
    QBackingStore* store = view->backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    return device && device->devType() == QInternal::Image ? static_cast<const QImage*>(device) : nullptr;
}

std::vector<QRect> overlayMemoryFrames()
{
    return { QRect(0, 0, 640, 400), QRect(640, 0, 640, 400) };
}

}

// A capture after a pause finds no spare windows: the hot key readies them
// while the stills are taken, backing stores made and their pages faulted in,
// and the presentation paints into exactly those stores. Whether the system
// populates the pages or refuses, the overlay comes up on them, and the
// windows go again after the spare time when no capture follows.
TEST(CaptureOverlayMemory, WindowsReadiedDuringTheStillsServeThePresentationAndGoAfterThePause)
{
    struct Case {
        const char* what;
        bool refused;
    };
    for (const Case& c : { Case { "pages populated", false }, Case { "population refused", true } }) {
        SCOPED_TRACE(c.what);
        std::optional<PagePopulation::ScopedAdvice> refusal;
        if (c.refused)
            refusal.emplace([](void*, std::size_t) { return errno = EINVAL, -1; });
        const long before = liveOverlayWindows();
        VirtualClock clock;
        OverlayFixture f;
        f.controller.setClock(clock);

        const std::size_t populated = f.controller.prepare(overlayMemoryFrames());
        EXPECT_EQ(populated, c.refused ? 0u : 2u * 640 * 400 * 4);
        ASSERT_EQ(f.controller.spareViewCount(), 2u);
        EXPECT_EQ(liveOverlayWindows(), before + 2);
        // Readying again while they wait makes nothing more.
        EXPECT_EQ(f.controller.prepare(overlayMemoryFrames()), 0u);
        EXPECT_EQ(liveOverlayWindows(), before + 2);
        std::vector<const uchar*> stores;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* view = qobject_cast<CaptureOverlayView*>(widget); view && overlayStoreImage(view))
                stores.push_back(overlayStoreImage(view)->constBits());
        ASSERT_EQ(stores.size(), 2u);

        auto displays = overlayMemoryMonitors();
        const QImage still = displays[1].image;
        f.present(std::move(displays), {}, CaptureMode::area);
        EXPECT_EQ(f.controller.spareViewCount(), 0u);
        EXPECT_EQ(liveOverlayWindows(), before + 2);
        for (std::size_t i = 0; i < 2; ++i) {
            f.view(i)->repaint();
            const QImage* painted = overlayStoreImage(f.view(i));
            ASSERT_TRUE(painted);
            // The first paint kept the readied store: no second allocation.
            EXPECT_NE(std::find(stores.begin(), stores.end(), painted->constBits()), stores.end());
        }
        // The overlay shows the frozen screen either way.
        EXPECT_EQ(f.view(1)->display().image, still);
        QTest::keyClick(f.view(0), Qt::Key_Escape);
        ASSERT_EQ(f.answers, 1);

        clock.advance(std::chrono::milliseconds(CaptureOverlayController::spareViewMilliseconds - 1));
        EXPECT_EQ(f.controller.spareViewCount(), 2u);
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(f.controller.spareViewCount(), 0u);
        EXPECT_EQ(liveOverlayWindows(), before);

        // Readied for a capture that never showed (the stills failed): given back all the same.
        f.controller.prepare(overlayMemoryFrames());
        EXPECT_EQ(liveOverlayWindows(), before + 2);
        clock.advance(std::chrono::milliseconds(CaptureOverlayController::spareViewMilliseconds));
        EXPECT_EQ(liveOverlayWindows(), before);
    }
}
