// The tray menu as a tray host sees it: a stand-in StatusNotifierWatcher
// (status_notifier_watcher.py, Gio) on the session bus of the test session, Qt's tray icon
// registering with it, and the menu read and opened over dbusmenu with gdbus,
// the way a panel reads and opens it.

#include "X11ClipboardFixture.h"

#include "KivoVeskApp/Shell/VeskStatusMenu.h"
#include "KivoVeskApp/tests/CaptureFeatureFixture.h"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtGui/QPixmap>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>

using namespace kivo;

namespace {

// Debian's python3-gi belongs to the system's interpreter, which a python3
// earlier on PATH (pyenv, a virtualenv) may not see.
const char* const trayTestPython = "/usr/bin/python3";

// Runs gdbus without blocking the event loop: the tray answers on the main thread.
std::optional<QString> gdbusCall(const QStringList& arguments)
{
    QProcess gdbus;
    gdbus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gdbus.start("gdbus", QStringList { "call", "--session" } + arguments);
    if (!gdbus.waitForStarted(5000))
        return std::nullopt;
    if (!test::waitFor([&] { return gdbus.state() == QProcess::NotRunning; }))
        return std::nullopt;
    if (gdbus.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(gdbus.readAllStandardOutput());
}

}

TEST(StatusMenuTrayX11, HostReadsTheMenuOverDbusmenuAndItsOpeningSuspendsTheKeysUntilClosedOrTheFailSafe)
{
    if (!qGuiApp || QGuiApplication::platformName() != "xcb") {
        if (test::peersAreRequired())
            FAIL() << "no X display: run inside scripts/test-session";
        GTEST_SKIP() << "no X display";
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool peers = bus.isConnected()
        && test::runHelperProcess(trayTestPython, { "-c", "from gi.repository import Gio" }).succeeded
        && !QStandardPaths::findExecutable("gdbus").isEmpty();
    if (!peers) {
        if (test::peersAreRequired())
            FAIL() << test::missingPeerMessage("a session bus, python3-gi and gdbus");
        GTEST_SKIP() << test::missingPeerMessage("a session bus, python3-gi and gdbus");
    }
    // The stand-in host: a watcher that says a host is there and names each item that registers.
    QProcess watcher;
    watcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    watcher.start(trayTestPython, { QStringLiteral(KIVO_X11_TEST_SOURCE_DIR "/status_notifier_watcher.py") });
    ASSERT_TRUE(watcher.waitForStarted(10000));
    ASSERT_TRUE(test::waitFor([&] { return watcher.canReadLine(); }));
    ASSERT_EQ(watcher.readLine().trimmed(), "ready");

    test::CaptureFeatureFixture capture;
    capture.defaults->setBool("vesk.onboarding.shortcutsAcknowledged", true);
    capture.make().refreshHotKeys();
    ASSERT_EQ(capture.registered.size(), 3u);
    VeskStatusMenu::Actions actions;
    actions.recentEnabled = [] { return true; };
    VeskRecentEntry recent;
    recent.id = QUuid::createUuid();
    recent.mode = CaptureMode::window;
    recent.pixelWidth = 820;
    recent.pixelHeight = 640;
    QImage thumbnail(100, 78, QImage::Format_ARGB32);
    thumbnail.fill(QColor(230, 120, 60));
    recent.thumbnail = thumbnail;
    actions.recentItems = [recent] { return std::vector<VeskRecentEntry> { recent }; };
    VeskStatusMenu status(*capture.feature, actions, capture.clock);
    QSystemTrayIcon tray;
    QPixmap icon(22, 22);
    icon.fill(Qt::blue);
    tray.setIcon(QIcon(icon));
    tray.setContextMenu(status.menu());
    tray.show();

    // Qt's item registers with the watcher under a name of its own.
    ASSERT_TRUE(test::waitFor([&] { return watcher.canReadLine(); })) << "the tray icon never registered a StatusNotifierItem";
    const QString registered = QString::fromUtf8(watcher.readLine()).trimmed();
    ASSERT_TRUE(registered.startsWith("registered ")) << registered.toStdString();
    const QString item = registered.mid(11);

    const auto layout = gdbusCall({ "--dest", item, "--object-path", "/MenuBar", "--method",
        "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []" });
    ASSERT_TRUE(layout);
    for (const char* label : { "Capture Area", "Capture Window", "Capture Fullscreen", "Capture Scrolling", "Recent",
             "Clear Recent", "Open Image in Kivo Vesk…", "Quit Kivo Vesk" })
        EXPECT_TRUE(layout->contains(QStringLiteral("'label': <'%1'>").arg(QString::fromUtf8(label)))) << label;
    EXPECT_TRUE(layout->contains(QStringLiteral("<[['Control', 'Shift', '4']]>"))) << layout->toStdString();
    // The recent row reaches the host with its time and size, and its thumbnail as icon data.
    EXPECT_TRUE(layout->contains(QStringLiteral("820×640"))) << layout->toStdString();
    EXPECT_TRUE(layout->contains(QStringLiteral("'icon-data'")));

    auto event = [&](const char* name) {
        return gdbusCall({ "--dest", item, "--object-path", "/MenuBar", "--method", "com.canonical.dbusmenu.Event", "--", "0",
            name, "<int32 0>", "0" });
    };
    // A host opens a menu with AboutToShow, then the "opened" event; it closes it with "closed".
    auto open = [&] {
        return gdbusCall({ "--dest", item, "--object-path", "/MenuBar", "--method", "com.canonical.dbusmenu.AboutToShow",
                   "--", "0" })
            && event("opened");
    };
    // The host opens the menu: the capture keys are given up while it is open.
    ASSERT_TRUE(open());
    ASSERT_TRUE(test::waitFor([&] { return status.statusMenuOwnsHotKeys(); }));
    EXPECT_TRUE(capture.registered.empty());
    ASSERT_TRUE(event("closed"));
    ASSERT_TRUE(test::waitFor([&] { return !status.statusMenuOwnsHotKeys(); }));
    EXPECT_EQ(capture.registered.size(), 3u);

    // A host that never says "closed": the fail-safe gives the keys back.
    ASSERT_TRUE(open());
    ASSERT_TRUE(test::waitFor([&] { return status.statusMenuOwnsHotKeys(); }));
    capture.clock.advance(VeskStatusMenu::failSafeDelay);
    EXPECT_FALSE(status.statusMenuOwnsHotKeys());
    EXPECT_EQ(capture.registered.size(), 3u);

    tray.hide();
    watcher.kill();
    watcher.waitForFinished(5000);
}
