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

#include <xcb/xcb.h>

#include <cstring>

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

// The tray host's own drawing of our menu: an override-redirect window of the
// popup-menu type, made by another X client (as xfce4-panel's GTK menu is).
class TrayHostMenuWindow {
public:
    TrayHostMenuWindow()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const std::uint32_t values[] = { 1 };
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 100, 100, 200, 300, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
        const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE");
        const xcb_atom_t popup = atom("_NET_WM_WINDOW_TYPE_POPUP_MENU");
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, type, XCB_ATOM_ATOM, 32, 1, &popup);
    }
    ~TrayHostMenuWindow() { xcb_disconnect(m_connection); }
    void show(bool shown)
    {
        if (shown)
            xcb_map_window(m_connection, m_window);
        else
            xcb_unmap_window(m_connection, m_window);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    xcb_connection_t* m_connection;
    xcb_window_t m_window = 0;
};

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

    // A host that asks for the menu (AboutToShow only), draws it in a window
    // of its own and never says it closed it (xfce4-panel): the keys stay
    // given up while that menu is on screen, and come back as soon as it goes,
    // long before the fail-safe.
    TrayHostMenuWindow hostMenu;
    ASSERT_TRUE(gdbusCall({ "--dest", item, "--object-path", "/MenuBar", "--method", "com.canonical.dbusmenu.AboutToShow",
        "--", "0" }));
    ASSERT_TRUE(test::waitFor([&] { return status.statusMenuOwnsHotKeys(); }));
    hostMenu.show(true);
    capture.clock.advance(VeskStatusMenu::hostMenuGrace * 3);
    EXPECT_TRUE(status.statusMenuOwnsHotKeys()) << "given back while the host's menu was on screen";
    EXPECT_TRUE(capture.registered.empty());
    hostMenu.show(false);
    capture.clock.advance(VeskStatusMenu::hostMenuPollInterval);
    EXPECT_FALSE(status.statusMenuOwnsHotKeys());
    EXPECT_EQ(capture.registered.size(), 3u);

    tray.hide();
    watcher.kill();
    watcher.waitForFinished(5000);
}
