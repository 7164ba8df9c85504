// The capture road in a headless GNOME Wayland session (scripts/wayland-session):
// another client shows a known pattern full screen, the desktop's Screenshot
// portal freezes the screen, the overlay opens full screen on the output, a
// drag through mutter's pointer takes an area, and the editor receives
// exactly those pixels.

#include "WaylandPattern.h"

#include "KivoVesk/Capture/PortalCaptureService.h"
#include "KivoVesk/Capture/PortalScreenshot.h"
#include "KivoVesk/VeskDocument.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayController.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayView.h"
#include "KivoVeskApp/CaptureFlow/VeskCaptureSetup.h"
#include "Platform/Defaults.h"
#include "Platform/DesktopSession.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/WaylandTestSession.h"

#include <QtCore/QProcess>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Pixels of `image` that differ from the pattern placed at `origin`.
int waylandPatternMismatches(const QImage& image, QPoint origin)
{
    int mismatches = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            mismatches += (image.pixel(x, y) & 0xffffff) != (test::waylandPattern(origin.x() + x, origin.y() + y) & 0xffffff);
    return mismatches;
}

class CaptureFlowWayland : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
        ASSERT_TRUE(DesktopSession::current().isWayland());
        ASSERT_TRUE(test::setWaylandScreenshotPermission("yes"));
        m_pattern.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_pattern.start(QCoreApplication::applicationFilePath(), { "--pattern-window" });
        ASSERT_TRUE(m_pattern.waitForStarted(10000));
        ASSERT_TRUE(test::waitWithEvents([this] { return m_pattern.canReadLine(); }, 30000)) << "the pattern window never painted";
        // Painted is not yet on screen: the desktop's own screenshot shows when
        // it is. (The lower part: the desktop's first notice shows at the top.)
        PortalScreenshot screenshot;
        QImage desktop;
        const bool shown = test::waitWithEvents([&] {
            desktop = screenshot.take(false, std::chrono::seconds(30));
            if (desktop.pixel(700, 400) == test::waylandPattern(700, 400))
                return true;
            test::leaveWaylandOverview(); // a window of ours shown from the overview stays in it
            return false;
        }, 30000);
        if (const QByteArray folder = qgetenv("KIVO_WAYLAND_SHOTS"); !shown && !folder.isEmpty())
            desktop.save(QString::fromLocal8Bit(folder) + "/desktop-without-pattern.png");
        ASSERT_TRUE(shown) << "the pattern never reached the screen";

        m_defaults = Defaults::inMemory();
        m_defaults->setBool("vesk.onboarding.shortcutsAcknowledged", true);
        m_defaults->setBool("vesk.copyRawOnCapture", false);
        VeskCaptureSetup::Options options;
        options.openEditor = [this](VeskDocument document, bool, std::optional<QUuid>) { m_opened.push_back(std::move(document)); };
        m_setup = std::make_unique<VeskCaptureSetup>(*m_defaults, options);
        QObject::connect(&m_setup->overlays(), &CaptureOverlayController::overlayReady, [this] { ++m_ready; });
    }
    void TearDown() override
    {
        m_setup.reset();
        if (m_pattern.state() != QProcess::NotRunning) {
            m_pattern.kill();
            m_pattern.waitForFinished(5000);
        }
    }

    QProcess m_pattern;
    std::shared_ptr<Defaults> m_defaults;
    std::unique_ptr<VeskCaptureSetup> m_setup;
    std::vector<VeskDocument> m_opened;
    int m_ready = 0;
};

TEST_F(CaptureFlowWayland, ThePortalFreezesTheScreenTheOverlayCoversItAndADragTakesExactlyThosePixels)
{
    bool ended = false;
    m_setup->feature().capture(CaptureMode::area, false, [&] { ended = true; });
    ASSERT_TRUE(test::waitWithEvents([this] { return m_ready > 0; }, 60000)) << "no overlay";
    const auto& views = m_setup->overlays().views();
    ASSERT_EQ(views.size(), std::size_t(QGuiApplication::screens().size()));
    CaptureOverlayView* view = views.front();
    ASSERT_TRUE(test::waitWithEvents([view] { return view->isVisible() && view->isFullScreen() && view->size() == QSize(1280, 720); }))
        << "the overlay is not full screen on the output: " << view->width() << "x" << view->height();
    // The frozen still is the pattern: the portal's picture, cut for this output.
    const QImage still = view->display().image;
    ASSERT_EQ(still.size(), QSize(1280, 720));
    EXPECT_EQ(waylandPatternMismatches(still.copy(100, 400, 400, 300), QPoint(100, 400)), 0);

    test::MutterPointer pointer;
    ASSERT_TRUE(pointer.started());
    // Moved until the overlay has the pointer (mutter refuses motion until its stream runs).
    int step = 0;
    ASSERT_TRUE(test::waitWithEvents([&] { return pointer.moveTo(200 - (++step % 2), 400) && view->underMouse(); }, 20000))
        << "the pointer never reached the overlay";
    ASSERT_TRUE(pointer.moveTo(200, 400));
    ASSERT_TRUE(pointer.button(true));
    ASSERT_TRUE(pointer.moveTo(300, 500));
    ASSERT_TRUE(pointer.moveTo(440, 580));
    ASSERT_TRUE(test::waitWithEvents([view] { return view->selection() && view->selection()->size() == QSizeF(240, 180); }))
        << "the drag never reached the overlay: "
        << (view->selection() ? std::to_string(view->selection()->width()) + "x" + std::to_string(view->selection()->height()) : "none");
    ASSERT_TRUE(pointer.button(false));
    ASSERT_TRUE(test::waitWithEvents([this] { return !m_opened.empty(); }, 30000)) << "the editor got nothing";

    const QImage image = m_opened.at(0).layers.at(0).image;
    ASSERT_EQ(image.size(), QSize(240, 180));
    EXPECT_EQ(waylandPatternMismatches(image, QPoint(200, 400)), 0);
    EXPECT_TRUE(test::waitWithEvents([&] { return ended; }));
    EXPECT_TRUE(m_setup->overlays().views().empty());
}

TEST_F(CaptureFlowWayland, WindowModeSaysTheDesktopPicksTheWindowAndListsNone)
{
    m_setup->feature().capture(CaptureMode::window, false);
    ASSERT_TRUE(test::waitWithEvents([this] { return m_ready > 0; }, 60000)) << "no overlay";
    EXPECT_TRUE(m_setup->overlays().desktopPicksWindows());
    EXPECT_TRUE(m_setup->overlays().windows().empty()) << "Wayland gives no client the other windows";
    CaptureOverlayView* view = m_setup->overlays().views().front();
    ASSERT_TRUE(test::waitWithEvents([view] { return view->isFullScreen() && view->size() == QSize(1280, 720); }));
    if (const QByteArray folder = qgetenv("KIVO_WAYLAND_SHOTS"); !folder.isEmpty())
        view->grab().toImage().save(QString::fromLocal8Bit(folder) + "/overlay-window-mode.png");
    m_setup->overlays().cancel();
}

}
}
