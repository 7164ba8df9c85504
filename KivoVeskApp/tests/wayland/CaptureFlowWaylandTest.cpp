// The capture road in a headless GNOME Wayland session (scripts/wayland-session):
// another client shows a known pattern full screen, the desktop's Screenshot
// portal freezes the screen, the overlay opens full screen on the output, a
// drag through mutter's pointer takes an area, and the editor receives
// exactly those pixels.

#include "WaylandPattern.h"
#include "WaylandPatternClient.h"

#include "KivoVesk/Capture/PortalCaptureService.h"
#include "KivoVesk/Capture/PortalScreenshot.h"
#include "KivoVesk/VeskDocument.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayController.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayView.h"
#include "KivoVeskApp/CaptureFlow/VeskCaptureSetup.h"
#include "Platform/Defaults.h"
#include "Platform/DesktopSession.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/GnomeRemoteInput.h"
#include "testsupport/WaylandTestSession.h"

#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Where GNOME 43 puts the parts of its screenshot dialog (the portal's
// interactive mode), centred on the monitor: the "Grab the current window"
// choice, and two points at the ends of its blue "Take Screenshot" button
// (on the dialog's second page, the left one is the grey "Options…").
struct WindowPickDialog {
    QPointF currentWindow;
    QPoint takeLeft;
    QPoint takeRight;

    static WindowPickDialog on(QSize monitor)
    {
        const QPointF centre(monitor.width() / 2.0, monitor.height() / 2.0);
        return { centre + QPointF(-196, -38), (centre + QPointF(99, -162)).toPoint(), (centre + QPointF(230, -162)).toPoint() };
    }

    // Whether the desktop shows the dialog's first page.
    bool shownOn(const QImage& desktop) const
    {
        const auto blue = [&](QPoint point) {
            const QRgb pixel = desktop.valid(point) ? desktop.pixel(point) : 0;
            return qBlue(pixel) > 180 && qRed(pixel) < 100 && qGreen(pixel) > 100;
        };
        return blue(takeLeft) && blue(takeRight);
    }
};

// The alert of ours that is up, if any.
QMessageBox* shownAlert()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<QMessageBox*>(widget); alert && alert->isVisible())
            return alert;
    return nullptr;
}

// The rectangle of the pixels that have exactly `colour`; empty when none do.
QRect windowPickColourBounds(const QImage& image, QRgb colour)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                bounds = bounds.united(QRect(x, y, 1, 1));
    return bounds;
}

class CaptureFlowWayland : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
        ASSERT_TRUE(DesktopSession::current().isWayland());
        ASSERT_TRUE(test::setWaylandScreenshotPermission("yes"));
        ASSERT_EQ(test::showWaylandPatternWindow(m_pattern), "");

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

    // Window mode as the user takes it: a click on the overlay opens the
    // desktop's own screenshot dialog, where "Grab the current window" is chosen.
    void chooseTheCurrentWindowInTheDesktopsDialog(test::GnomeRemoteInput& pointer, std::function<void()> ended = {})
    {
        m_setup->feature().capture(CaptureMode::window, false, std::move(ended));
        ASSERT_TRUE(test::waitWithEvents([this] { return m_ready > 0; }, 60000)) << "no overlay";
        CaptureOverlayView* view = m_setup->overlays().views().front();
        int step = 0;
        ASSERT_TRUE(test::waitWithEvents([&] { return pointer.moveTo(640 - (++step % 2), 600) && view->underMouse(); }, 20000))
            << "the pointer never reached the overlay";
        ASSERT_TRUE(pointer.click(QPointF(640, 600)));

        const WindowPickDialog dialog = WindowPickDialog::on(QGuiApplication::primaryScreen()->size());
        PortalScreenshot screenshot;
        QImage desktop;
        ASSERT_TRUE(test::waitWithEvents([&] { return dialog.shownOn(desktop = screenshot.take(false, std::chrono::seconds(30))); }, 60000))
            << "the desktop's screenshot dialog never came" << [&] {
                   if (const QByteArray folder = qgetenv("KIVO_WAYLAND_SHOTS"); !folder.isEmpty())
                       desktop.save(QString::fromLocal8Bit(folder) + "/window-pick-no-dialog.png");
                   return "";
               }();
        ASSERT_TRUE(pointer.click(dialog.currentWindow));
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
    EXPECT_EQ(test::waylandPatternMismatches(still.copy(100, 400, 400, 300), QPoint(100, 400)), 0);

    test::GnomeRemoteInput pointer;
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
    EXPECT_EQ(test::waylandPatternMismatches(image, QPoint(200, 400)), 0);
    EXPECT_TRUE(test::waitWithEvents([&] { return ended; }));
    EXPECT_TRUE(m_setup->overlays().views().empty());
}

// Alt+F4 on the overlay is GNOME's close of a window: the capture ends as
// Escape ends it, and the next capture puts the overlay up again.
TEST_F(CaptureFlowWayland, AltF4OnTheOverlayEndsTheCaptureAndTheNextOneWorks)
{
    test::GnomeRemoteInput input;
    ASSERT_TRUE(input.started()) << input.failure();
    for (const char* capture : { "closed with Alt+F4", "the next one" }) {
        SCOPED_TRACE(capture);
        m_ready = 0;
        bool ended = false;
        m_setup->feature().capture(CaptureMode::area, false, [&] { ended = true; });
        ASSERT_TRUE(test::waitWithEvents([this] { return m_ready > 0; }, 60000)) << "no overlay";
        CaptureOverlayView* view = m_setup->overlays().views().front();
        int step = 0;
        ASSERT_TRUE(test::waitWithEvents([&] { return input.moveTo(640 - (++step % 2), 400) && view->isActiveWindow(); }, 20000))
            << "the overlay never had the keyboard";
        // Pressed again should the desktop have missed a press on a busy machine.
        const bool closed = test::waitWithEvents([&] {
            EXPECT_TRUE(input.press({ 0xffe9, 0xffc1 })) << input.failure(); // Alt_L, F4
            return test::waitWithEvents([&] { return ended; }, 2000);
        }, 30000);
        ASSERT_TRUE(closed) << "the capture never ended";
        EXPECT_TRUE(m_setup->overlays().views().empty());
        EXPECT_FALSE(m_setup->feature().isCapturing());
        EXPECT_TRUE(m_opened.empty());
    }
}

TEST_F(CaptureFlowWayland, OurOwnWindowsStepAsideForTheStillAndComeBack)
{
    // A window of ours in a colour the pattern never has at full strength in all three.
    QWidget own;
    own.setWindowTitle("Kivo own window");
    own.setAutoFillBackground(true);
    QPalette palette = own.palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255));
    own.setPalette(palette);
    own.resize(300, 200);
    own.show();
    const auto whitePixels = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                count += (image.pixel(x, y) & 0xffffff) == 0xffffff;
        return count;
    };
    PortalScreenshot screenshot;
    ASSERT_TRUE(test::waitWithEvents([&] { return whitePixels(screenshot.take(false, std::chrono::seconds(30))) > 1000; }, 30000))
        << "our window never reached the screen";

    m_setup->feature().capture(CaptureMode::area, false);
    ASSERT_TRUE(test::waitWithEvents([this] { return m_ready > 0; }, 60000)) << "no overlay";
    EXPECT_FALSE(own.isVisible()) << "hidden while the overlay is up";
    EXPECT_LT(whitePixels(m_setup->overlays().views().front()->display().image), 50) << "our window is in the still";
    m_setup->overlays().cancel();
    EXPECT_TRUE(test::waitWithEvents([&] { return own.isVisible(); })) << "our window did not come back";
}

// Window mode on Wayland: a click on the overlay opens the desktop's own
// screenshot dialog, where the user chooses "Grab the current window"; the
// editor gets that window (another client's, of a known colour) and nothing
// else of the screen.
TEST_F(CaptureFlowWayland, WindowModeHandsTheEditorTheWindowTheDesktopsPickerTook)
{
    QProcess colour;
    colour.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    colour.start(QCoreApplication::applicationFilePath(), { "--colour-window" });
    ASSERT_TRUE(colour.waitForStarted(10000));
    const auto stopColour = qScopeGuard([&] {
        colour.kill();
        colour.waitForFinished(5000);
    });
    ASSERT_TRUE(test::waitWithEvents([&] { return colour.canReadLine(); }, 30000)) << "the colour window never painted";
    PortalScreenshot screenshot;
    QRect shown;
    ASSERT_TRUE(test::waitWithEvents([&] {
        shown = windowPickColourBounds(screenshot.take(false, std::chrono::seconds(30)), test::waylandPickedWindowColour);
        return shown.size() == test::waylandPickedWindowSize;
    }, 30000)) << "the colour window never showed whole: " << shown.width() << "x" << shown.height();

    // The user works in that window: a click gives it the focus, so it is
    // the desktop's "current window".
    test::GnomeRemoteInput pointer;
    ASSERT_TRUE(pointer.started()) << pointer.failure();
    ASSERT_TRUE(test::waitWithEvents([&] { return pointer.click(shown.center()); }, 20000)) << pointer.failure();

    ASSERT_NO_FATAL_FAILURE(chooseTheCurrentWindowInTheDesktopsDialog(pointer));
    // "Take _Screenshot", then "_Share" on the second page: Alt+S on both.
    // No more screenshots of our own from here: GNOME takes one at a time for
    // the portal, and one of ours beside the picker's would fail both. A
    // press while the dialog is away goes to the picked window, which takes
    // no keys.
    const bool shared = test::waitWithEvents([&] {
        EXPECT_TRUE(pointer.press({ 0xffe9, 0x73 })) << pointer.failure(); // Alt_L, s
        return test::waitWithEvents([this] { return !m_opened.empty(); }, 1000);
    }, 60000);
    ASSERT_TRUE(shared) << "the editor got nothing";

    // That window: the colour fills a rectangle of the window's size, whole;
    // around it at most its frame and shadow.
    const QImage image = m_opened.at(0).layers.at(0).image;
    if (const QByteArray folder = qgetenv("KIVO_WAYLAND_SHOTS"); !folder.isEmpty())
        image.save(QString::fromLocal8Bit(folder) + "/window-pick.png");
    const QRect inside = windowPickColourBounds(image, test::waylandPickedWindowColour);
    EXPECT_EQ(inside.size(), test::waylandPickedWindowSize);
    int others = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            others += (image.pixel(x, y) & 0xffffff) != (test::waylandPickedWindowColour & 0xffffff);
    EXPECT_EQ(others, 0) << "pixels of something else inside the window";
    EXPECT_LE(image.width(), test::waylandPickedWindowSize.width() + 120) << "more than the window and its frame";
    EXPECT_LE(image.height(), test::waylandPickedWindowSize.height() + 120) << "more than the window and its frame";
    EXPECT_TRUE(m_setup->overlays().views().empty());
}

// Window mode with no window open: the desktop's picker has no "current
// window" to take and hands back no picture. The user is told, in an alert
// of the app's own, that the capture failed, and nothing opens.
TEST_F(CaptureFlowWayland, WindowModeWithNoWindowOpenSaysTheCaptureFailed)
{
    m_pattern.kill();
    m_pattern.waitForFinished(5000);
    test::GnomeRemoteInput pointer;
    ASSERT_TRUE(pointer.started()) << pointer.failure();

    ASSERT_NO_FATAL_FAILURE(chooseTheCurrentWindowInTheDesktopsDialog(pointer));
    // "Take _Screenshot", then "_Share" if the dialog gets that far: Alt+S.
    const bool told = test::waitWithEvents([&] {
        EXPECT_TRUE(pointer.press({ 0xffe9, 0x73 })) << pointer.failure(); // Alt_L, s
        return test::waitWithEvents([&] { return shownAlert() != nullptr; }, 1000);
    }, 60000);
    ASSERT_TRUE(told) << "the failed capture was not told";
    QMessageBox* alert = shownAlert();
    EXPECT_EQ(alert->text(), QStringLiteral("Could Not Capture Screen"));
    EXPECT_FALSE(alert->informativeText().isEmpty());
    if (const QByteArray folder = qgetenv("KIVO_WAYLAND_SHOTS"); !folder.isEmpty())
        alert->grab().save(QString::fromLocal8Bit(folder) + "/window-pick-failed.png");
    EXPECT_TRUE(m_opened.empty());
    EXPECT_FALSE(m_setup->feature().isCapturing()) << "a new capture may start while the alert is up";
    alert->close();
}

// Escape in the desktop's dialog is the user backing out, as on the
// overlay: the capture ends and nothing is told or opened.
TEST_F(CaptureFlowWayland, EscapeInTheDesktopsDialogEndsTheCaptureQuietly)
{
    test::GnomeRemoteInput pointer;
    ASSERT_TRUE(pointer.started()) << pointer.failure();
    bool ended = false;
    ASSERT_NO_FATAL_FAILURE(chooseTheCurrentWindowInTheDesktopsDialog(pointer, [&] { ended = true; }));
    const bool closed = test::waitWithEvents([&] {
        EXPECT_TRUE(pointer.press({ 0xff1b })) << pointer.failure(); // Escape
        return test::waitWithEvents([&] { return ended; }, 1000);
    }, 60000);
    ASSERT_TRUE(closed) << "the capture never ended";
    test::waitWithEvents([] { return shownAlert() != nullptr; }, 1000);
    EXPECT_EQ(shownAlert(), nullptr) << "a cancelled capture is no failure";
    EXPECT_TRUE(m_opened.empty());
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
