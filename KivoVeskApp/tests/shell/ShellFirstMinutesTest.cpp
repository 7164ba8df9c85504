// A new user's first minutes with the installed program, in a session of its
// own: the first start, a shortcut another program holds, a panel that starts
// after the app, a runtime folder that cannot be made private, quitting with
// an unsaved capture, and what the app shows on the bus.

#include "ShellSession.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include <sys/stat.h>

using kivo::test::ShellSession;

namespace shellFirstMinutesTestLocal {

bool firstMinutesWait(const std::function<bool()>& condition, int timeoutMs = 20'000)
{
    return ShellSession::waitUntil(condition, timeoutMs);
}

// Another program on the display that holds a key combination (as a
// screenshot tool started before the app would).
class FirstMinutesKeyHolder {
public:
    FirstMinutesKeyHolder()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~FirstMinutesKeyHolder() { xcb_disconnect(m_connection); }
    // Ctrl+Shift and the key code, with and without Num Lock (Mod2).
    bool hold(std::uint8_t keycode)
    {
        bool held = true;
        for (std::uint16_t extra : { std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_2) }) {
            auto cookie = xcb_grab_key_checked(m_connection, 1, m_root,
                XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | extra, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
            held = held && !error;
            std::free(error);
        }
        return held;
    }
    void release(std::uint8_t keycode)
    {
        xcb_ungrab_key(m_connection, keycode, m_root, XCB_MOD_MASK_ANY);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
};

// Ctrl+Shift+4 on the test server's US layout.
constexpr std::uint8_t captureAreaKeycode = 13;

class ShellFirstMinutes : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = std::make_unique<ShellSession>();
        ASSERT_TRUE(session->ready()) << session->problem().toStdString();
    }
    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "app output:\n%s\n", session->appOutput().toLocal8Bit().constData());
        if (watcher && watcher->state() != QProcess::NotRunning) {
            watcher->kill();
            watcher->waitForFinished(5000);
        }
        session.reset();
    }
    int gdbus(const QStringList& arguments, QString* output = nullptr)
    {
        return session->run("gdbus", arguments, output);
    }
    int appCall(const QString& method, const QStringList& arguments)
    {
        return gdbus(QStringList { "call", "--session", "--dest", "dev.kivo.KivoVesk", "--object-path",
                         "/dev/kivo/KivoVesk", "--method", "org.freedesktop.Application." + method }
            + arguments);
    }
    QString windowName(const QString& window)
    {
        QString name;
        session->run("xdotool", { "getwindowname", window }, &name, 5000);
        return name.trimmed();
    }
    // An unsaved capture in an editor: the window count it brings.
    int openUnsavedCapture()
    {
        const int before = session->appWindows().size();
        EXPECT_EQ(appCall("ActivateAction", { "capture-fullscreen", "[]", "{}" }), 0);
        firstMinutesWait([&] { return session->appWindows().size() > before; });
        return session->appWindows().size();
    }
    bool waitForAlert(int withEditor)
    {
        return firstMinutesWait([&] { return session->appWindows().size() > withEditor; });
    }
    // The stand-in tray host of the x11 tests, on the session's bus.
    void startTrayHost()
    {
        watcher = std::make_unique<QProcess>();
        watcher->setProcessEnvironment(session->environment());
        watcher->start("/usr/bin/python3", { QStringLiteral(KIVO_SOURCE_DIR "/KivoVeskApp/tests/x11/status_notifier_watcher.py") });
        ASSERT_TRUE(watcher->waitForStarted(10'000));
        ASSERT_TRUE(firstMinutesWait([&] {
            watcher->waitForReadyRead(50);
            return watcher->canReadLine();
        }));
        ASSERT_EQ(watcher->readLine().trimmed(), "ready");
    }
    // The bus name of the first item that registered with the host; empty when none did.
    QString waitForRegisteredItem()
    {
        QString line;
        firstMinutesWait([&] {
            watcher->waitForReadyRead(50);
            if (!watcher->canReadLine())
                return false;
            line = QString::fromUtf8(watcher->readLine()).trimmed();
            return line.startsWith("registered ");
        });
        return line.startsWith("registered ") ? line.mid(11) : QString();
    }

    std::unique_ptr<ShellSession> session;
    std::unique_ptr<QProcess> watcher;
};

}
using namespace shellFirstMinutesTestLocal;

// The first start on a desktop where every key is free asks nothing: no setup
// window, and Ctrl+Shift+4 opens the overlay at once.
TEST_F(ShellFirstMinutes, AFirstStartWithFreeKeysAsksNothingAndTheShortcutWorksAtOnce)
{
    session->run("xdotool", { "mousemove", "400", "400" });
    ASSERT_TRUE(session->startApp());
    ASSERT_TRUE(session->waitForAppWindow("Kivo Vesk")); // the launcher: no tray host here
    ASSERT_EQ(session->run("xdotool", { "key", "ctrl+shift+4" }), 0);
    EXPECT_TRUE(session->waitForAppWindow(QStringLiteral("Kivo Vesk Capture")));
    session->run("xdotool", { "key", "Escape" });
    EXPECT_TRUE(session->appWindows(QStringLiteral("Kivo Vesk \u00B7 Beta")).isEmpty());
    // Window titles are the app's own, not followed by its name again.
    for (const QString& window : session->appWindows())
        EXPECT_FALSE(windowName(window).contains(QStringLiteral("\u2014 Kivo Vesk"))) << windowName(window).toStdString();
}

// Another program holds Ctrl+Shift+4 at the first start: the setup opens with
// the shortcut step, its row says the key is taken, and once the other
// program lets go the key is the app's, without an answer to the setup.
TEST_F(ShellFirstMinutes, AKeyHeldAtTheFirstStartOpensTheSetupAndIsTakenOnceFreed)
{
    FirstMinutesKeyHolder other;
    ASSERT_TRUE(other.hold(captureAreaKeycode));
    ASSERT_TRUE(session->startApp());
    const QString title = QStringLiteral("Kivo Vesk \u00B7 Beta");
    ASSERT_TRUE(session->waitForAppWindow(title));
    const QString setup = session->appWindows(title).first();
    EXPECT_EQ(windowName(setup), title);
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR")) {
        QThread::msleep(1500);
        QGuiApplication::primaryScreen()->grabWindow(setup.toULongLong()).toImage().save(QString(folder) + "/onboarding-checklist.png");
    }
    // Freed, then a keyboard change (as a layout switch gives): taken at once.
    other.release(captureAreaKeycode);
    ASSERT_EQ(session->run("setxkbmap", { "us" }), 0);
    session->run("xdotool", { "mousemove", "400", "400" });
    bool overlay = false;
    for (int attempt = 0; attempt < 20 && !overlay; ++attempt) {
        session->run("xdotool", { "key", "ctrl+shift+4" });
        overlay = firstMinutesWait([&] { return !session->appWindows(QStringLiteral("Kivo Vesk Capture")).isEmpty(); }, 1000);
    }
    EXPECT_TRUE(overlay) << "Ctrl+Shift+4 was never taken after the other program let it go";
    session->run("xdotool", { "key", "Escape" });
}

// Quit with an unsaved capture, then Discard: the process ends for real and
// gives its bus name back. A second SIGTERM while the alert waits quits too.
TEST_F(ShellFirstMinutes, QuitThenDiscardEndsTheAppAndASecondSigtermQuitsWithoutAsking)
{
    session->skipOnboarding();
    ASSERT_TRUE(session->startApp());
    ASSERT_TRUE(session->waitForAppWindow("Kivo Vesk"));
    const int withEditor = openUnsavedCapture();
    ASSERT_GT(withEditor, 1);
    ASSERT_EQ(appCall("ActivateAction", { "quit", "[]", "{}" }), 0);
    ASSERT_TRUE(waitForAlert(withEditor));
    EXPECT_EQ(session->app().state(), QProcess::Running);
    // The alert's buttons are Save (focused), Discard, Cancel: Discard.
    session->run("xdotool", { "key", "Tab", "space" });
    ASSERT_TRUE(session->waitForAppExit()) << "the app stayed after Discard";
    EXPECT_EQ(session->app().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(session->app().exitCode(), 0);
    EXPECT_FALSE(session->nameHasOwner());
    EXPECT_TRUE(QDir(session->home() + "/Downloads").entryList(QDir::Files).isEmpty()) << "saved, not discarded";

    ASSERT_TRUE(session->startApp());
    const int again = openUnsavedCapture();
    ::kill(pid_t(session->appPid()), SIGTERM);
    ASSERT_TRUE(waitForAlert(again));
    ::kill(pid_t(session->appPid()), SIGTERM);
    ASSERT_TRUE(session->waitForAppExit()) << "a second SIGTERM did not end the app";
    EXPECT_EQ(session->app().exitCode(), 0);
    EXPECT_FALSE(session->nameHasOwner());
}

// The app's object on the bus offers org.freedesktop.Application and nothing
// of Qt's own: no signals, no other interface than the bus's standard ones.
TEST_F(ShellFirstMinutes, TheBusObjectExportsOnlyTheApplicationInterface)
{
    session->skipOnboarding();
    ASSERT_TRUE(session->startApp());
    QString xml;
    ASSERT_EQ(gdbus({ "introspect", "--session", "--xml", "--dest", "dev.kivo.KivoVesk", "--object-path",
                  "/dev/kivo/KivoVesk" },
                  &xml),
        0)
        << xml.toStdString();
    QStringList interfaces;
    auto names = QRegularExpression(QStringLiteral("<interface name=\"([^\"]+)\"")).globalMatch(xml);
    while (names.hasNext())
        interfaces << names.next().captured(1);
    interfaces.removeAll("org.freedesktop.DBus.Introspectable");
    interfaces.removeAll("org.freedesktop.DBus.Properties");
    interfaces.removeAll("org.freedesktop.DBus.Peer");
    EXPECT_EQ(interfaces, QStringList { "org.freedesktop.Application" }) << xml.toStdString();
    const int start = xml.indexOf(QStringLiteral("<interface name=\"org.freedesktop.Application\">"));
    const QString application = xml.mid(start, xml.indexOf(QStringLiteral("</interface>"), start) - start);
    EXPECT_FALSE(application.contains("<signal")) << application.toStdString();
    for (const char* method : { "Activate", "Open", "ActivateAction" })
        EXPECT_TRUE(application.contains(QStringLiteral("<method name=\"%1\"").arg(method))) << method;
}

// The panel starts after the app (a login race): the launcher stands in, then
// the icon registers with the host and the launcher goes; the icon carries
// the theme name of the symbolic icon installed with the app.
TEST_F(ShellFirstMinutes, APanelThatStartsLaterGetsTheIconWithItsSymbolicName)
{
    session->skipOnboarding();
    ASSERT_TRUE(session->startApp());
    ASSERT_TRUE(session->waitForAppWindow("Kivo Vesk")); // no tray host yet: the launcher
    startTrayHost();
    const QString item = waitForRegisteredItem();
    ASSERT_FALSE(item.isEmpty()) << "the icon never registered with the panel that came later";
    EXPECT_TRUE(firstMinutesWait([&] { return session->appWindows("Kivo Vesk").isEmpty(); })) << "the launcher stayed";
    QString name;
    ASSERT_EQ(gdbus({ "call", "--session", "--dest", item, "--object-path", "/StatusNotifierItem", "--method",
                  "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "IconName" },
                  &name),
        0)
        << name.toStdString();
    EXPECT_TRUE(name.contains("'dev.kivo.KivoVesk-symbolic'")) << name.toStdString();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(session->dataHome().string())
        + "/icons/hicolor/scalable/apps/dev.kivo.KivoVesk-symbolic.svg"));
}

// A runtime folder that cannot be made private (a link to elsewhere) no
// longer ends the app at start: it runs and says what is wrong. One of ours
// that others may only read is made private again, without a word.
TEST_F(ShellFirstMinutes, ARuntimeFolderThatCannotBePrivateIsReportedAndTheAppRuns)
{
    session->skipOnboarding();
    const QString runtime = session->environment().value("XDG_RUNTIME_DIR");
    QDir().mkpath(session->home() + "/elsewhere");
    ASSERT_TRUE(QFile::link(session->home() + "/elsewhere", runtime + "/kivo-vesk"));
    ASSERT_TRUE(session->startApp());
    EXPECT_TRUE(firstMinutesWait([&] { return session->appWindows("Kivo Vesk").size() >= 2; }))
        << "no alert beside the launcher";
    EXPECT_EQ(session->app().state(), QProcess::Running);
    EXPECT_TRUE(session->appOutput().contains("private folder")) << session->appOutput().toStdString();
    session->app().kill();
    session->app().waitForFinished(5000);

    ASSERT_TRUE(QFile::remove(runtime + "/kivo-vesk"));
    ASSERT_TRUE(QDir().mkpath(runtime + "/kivo-vesk"));
    ::chmod(QFile::encodeName(runtime + "/kivo-vesk").constData(), 0755);
    ASSERT_TRUE(session->startApp());
    ASSERT_TRUE(session->waitForAppWindow("Kivo Vesk"));
    QThread::msleep(1000);
    EXPECT_EQ(session->appWindows("Kivo Vesk").size(), 1) << "an alert for a folder that could be made private";
    EXPECT_EQ(QFileInfo(runtime + "/kivo-vesk").permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}
