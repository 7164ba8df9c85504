#include "KivoPermissions/CompanionPanel.h"
#include "KivoPermissions/PermissionChecklistView.h"
#include "KivoPermissions/PermissionSetupController.h"
#include "KivoPermissions/SettingsWindowGeometry.h"
#include "../PermissionTestItems.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

using namespace kivo;

namespace {

bool companionWaitFor(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 15'000)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// The settings program of a GNOME session, played by the stub: on PATH under
// its name, with the keyboard panel's desktop entry installed.
struct StubDesktop {
    test::TemporaryFolder folder;
    QByteArray oldPath = qgetenv("PATH"), oldData = qgetenv("XDG_DATA_DIRS"), oldDesktop = qgetenv("XDG_CURRENT_DESKTOP");

    StubDesktop()
    {
        std::filesystem::create_directories(folder / "bin");
        std::filesystem::create_symlink(KIVO_STUB_SETTINGS, folder / "bin" / "gnome-control-center");
        folder.write("data/applications/gnome-keyboard-panel.desktop", "[Desktop Entry]\nType=Application\nName=Keyboard\n");
        qputenv("PATH", QByteArray::fromStdString((folder / "bin").string()) + ":" + oldPath);
        qputenv("XDG_DATA_DIRS", QByteArray::fromStdString((folder / "data").string()));
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        qputenv("KIVO_STUB_SETTINGS_PID_FILE", QByteArray::fromStdString((folder / "stub.pid").string()));
    }
    ~StubDesktop()
    {
        if (const int pid = stubPid(); pid > 0)
            ::kill(pid, SIGTERM);
        qputenv("PATH", oldPath);
        qputenv("XDG_DATA_DIRS", oldData);
        qputenv("XDG_CURRENT_DESKTOP", oldDesktop);
        qunsetenv("KIVO_STUB_SETTINGS_PID_FILE");
    }
    int stubPid() const
    {
        std::ifstream file(folder / "stub.pid");
        int pid = 0;
        file >> pid;
        return pid;
    }
};

const std::vector<std::string> stubClasses { "gnome-control-center", "Gnome-control-center" };

}

TEST(CompanionOnX11, FindsTheSettingsWindowSitsBesideItAndFollowsIt)
{
    SKIP_OR_FAIL_WITHOUT_PEER(QGuiApplication::platformName() == QLatin1String("xcb") && test::programIsAvailable("xdotool")
            && test::programIsAvailable("wmctrl"),
        "an X display with a window manager (scripts/test-session), xdotool and wmctrl");
    // The session's window manager starts beside the test: wait for it, or no window is ever in front.
    ASSERT_TRUE(companionWaitFor([] { return test::runHelperProcess("wmctrl", { "-m" }).succeeded; }))
        << "no window manager answers";
    StubDesktop desktop;
    test::SetupFixture f;
    auto items = f.onboardingItems();
    PermissionChecklist list("Kivo Vesk", PermissionStrings("en"), items, f.defaults, SettingsOpener::forSession(),
        f.relauncher);
    list.refresh();
    PermissionSetupController setup(
        list,
        [&list](PermissionSetupController&) {
            PermissionChecklistView::Content content;
            content.title = "Set up Kivo Vesk";
            return new PermissionChecklistView(list, content);
        },
        "Kivo Vesk Setup", {});
    setup.show();
    list.performAction("globalShortcuts");
    ASSERT_TRUE(setup.isHandedOff());
    ASSERT_TRUE(setup.companion());
    ASSERT_TRUE(companionWaitFor([&] { return setup.companion() && setup.companion()->isShowing(); }))
        << "the companion never found the settings window in front";
    EXPECT_FALSE(setup.window()->isVisible());
    const auto placed = [&](const QRectF& settings) {
        const QRect panel = setup.companion()->panel()->frameGeometry();
        return panel.left() == qRound(settings.right() + 12) && panel.top() == qRound(settings.top());
    };
    // On a busy machine the settings window is in front a moment before the
    // window manager has framed it: the companion waits beside the screen's
    // side until it can be read, and then goes beside it.
    std::optional<SettingsWindowGeometry::Geometry> geometry;
    ASSERT_TRUE(companionWaitFor([&] {
        geometry = SettingsWindowGeometry::current(stubClasses);
        return geometry.has_value();
    })) << "the settings window's place never read";
    EXPECT_TRUE(companionWaitFor([&] { return placed(geometry->frame); }))
        << "panel at " << setup.companion()->panel()->frameGeometry().x() << " for a window ending at " << geometry->frame.right();

    // The user moves the settings window: the companion follows it.
    ASSERT_TRUE(test::runHelperProcess("xdotool",
        { "search", "--classname", "^gnome-control-center$", "windowmove", "%@", "300", "180" }).succeeded);
    ASSERT_TRUE(companionWaitFor([&] {
        const auto moved = SettingsWindowGeometry::current(stubClasses);
        return moved && moved->frame.top() != geometry->frame.top();
    }));
    geometry = SettingsWindowGeometry::current(stubClasses);
    EXPECT_TRUE(companionWaitFor([&] { return placed(geometry->frame); }));

    // What the user sees: the companion's own pixels beside the settings window
    // (on a desktop-coloured root, where the shot shows it).
    test::runHelperProcess("xsetroot", { "-solid", "#46586e" });
    QTest::qWait(300);
    const QRect panel = setup.companion()->panel()->frameGeometry();
    const QRect shot = QRectF(geometry->frame).toAlignedRect().united(panel).adjusted(-24, -24, 24, 24);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0, shot.x(), shot.y(), shot.width(), shot.height()).toImage();
    const QImage own = setup.companion()->panel()->grab().toImage();
    const QPoint probe(panel.width() / 2, 6);
    EXPECT_EQ(screen.pixelColor(panel.topLeft() - shot.topLeft() + probe).rgb(), own.pixelColor(probe).rgb());
    if (const QByteArray folder = qgetenv("KIVO_PERMISSIONS_SCREENSHOT_DIR"); !folder.isEmpty())
        screen.save(QDir(QString::fromLocal8Bit(folder)).filePath("permission-companion.png"));
    test::runHelperProcess("xsetroot", { "-solid", "black" }); // as the session began, for the suites after this one

    // The settings program quits: the companion closes.
    CompanionPanel* companion = setup.companion();
    ::kill(desktop.stubPid(), SIGTERM);
    EXPECT_TRUE(companionWaitFor([&] { return companion->isFinished(); }));
    setup.close();
}
