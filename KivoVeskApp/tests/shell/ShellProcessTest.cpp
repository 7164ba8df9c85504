// The installed program in a session of its own: one instance, desktop
// actions over D-Bus, hand-offs opened through the desktop's URL handler,
// quitting and SIGTERM, and the whole road from a hot key to a saved file.

#include "ShellSession.h"

#include "KivoEcosystem/KivoProductID.h"
#include "KivoVeskApp/Shell/HandoffReceiver.h"
#include "testsupport/AccessibleTree.h"
#include "Platform/NameInSentence.h"
#include "workflow/WorkflowEnvelope.h"
#include "workflow/WorkflowStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QUrl>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>
#include <QtGui/QPainter>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sys/stat.h>

using namespace kivo;
using kivo::test::ShellSession;

namespace shellProcessTestLocal {

class ShellProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = std::make_unique<ShellSession>();
        ASSERT_TRUE(session->ready()) << session->problem().toStdString();
        session->skipOnboarding();
    }
    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "app output:\n%s\n", session->appOutput().toLocal8Bit().constData());
        stopTrayWatcher();
        session.reset();
    }
    QString writeImage(const QString& name, QColor colour, int width = 40)
    {
        QImage image(width, 30, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = session->home() + "/" + name;
        image.save(path);
        return path;
    }
    int gdbusCall(const QString& method, const QStringList& arguments, QString* output = nullptr)
    {
        QStringList all { "call", "--session", "--dest", "dev.kivo.KivoVesk", "--object-path", "/dev/kivo/KivoVesk",
            "--method", "org.freedesktop.Application." + method };
        all << arguments;
        return session->run("gdbus", all, output);
    }

    // A StatusNotifierWatcher stand-in on the session's bus (python3-dbusmock)
    // that reports a tray host.
    void startTrayWatcher()
    {
        watcher.setProcessEnvironment(session->environment());
        watcher.start("/usr/bin/python3", { "-m", "dbusmock", "--session", "org.kde.StatusNotifierWatcher",
                                              "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher" });
        ASSERT_TRUE(watcher.waitForStarted(10'000));
        QString output;
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            up = watcherCall({ "org.freedesktop.DBus.Mock.AddMethod", "", "RegisterStatusNotifierItem", "s", "", "" }, &output) == 0;
            QThread::msleep(100);
        }
        ASSERT_TRUE(up) << output.toStdString();
        ASSERT_EQ(watcherCall({ "org.freedesktop.DBus.Mock.AddMethod", "", "RegisterStatusNotifierHost", "s", "", "" }), 0);
        ASSERT_EQ(watcherCall({ "org.freedesktop.DBus.Mock.AddProperties", "org.kde.StatusNotifierWatcher",
                                  "{'IsStatusNotifierHostRegistered': <true>, 'ProtocolVersion': <0>, "
                                  "'RegisteredStatusNotifierItems': <@as []>}" },
                      &output),
            0)
            << output.toStdString();
    }
    int watcherCall(const QStringList& arguments, QString* output = nullptr)
    {
        return session->run("gdbus", QStringList { "call", "--session", "--dest", "org.kde.StatusNotifierWatcher",
                                         "--object-path", "/StatusNotifierWatcher", "--method" } + arguments,
            output);
    }
    // The bus name of the item the app registered with the watcher; empty when none did.
    QString waitForTrayItem()
    {
        QString output;
        for (int i = 0; i < 200; ++i) {
            watcherCall({ "org.freedesktop.DBus.Mock.GetCalls" }, &output);
            const auto match = QRegularExpression("RegisterStatusNotifierItem', \\[<'([^']+)'>").match(output);
            if (match.hasMatch()) {
                const QString item = match.captured(1);
                return item.startsWith('/') ? QStringLiteral("dev.kivo.KivoVesk") : item.section('/', 0, 0);
            }
            QThread::msleep(100);
        }
        return {};
    }
    int trayMenuCall(const QString& dest, const QStringList& arguments, QString* output = nullptr)
    {
        return session->run("gdbus", QStringList { "call", "--session", "--dest", dest, "--object-path", "/MenuBar",
                                         "--method" } + arguments,
            output);
    }
    // The item id of the first menu row whose label starts with `label`.
    static QString trayItemID(const QString& layout, const QString& label)
    {
        const auto match = QRegularExpression("\\((\\d+), \\{[^}]*'label': <'" + QRegularExpression::escape(label)).match(layout);
        return match.hasMatch() ? match.captured(1) : QString();
    }
    // The menu as a click on the tray icon opens it, drawn by the app on the
    // session's screen (only when screenshots are asked for).
    void saveTrayMenuScreenshot(const QString& dest)
    {
        const char* folder = std::getenv("KIVO_SCREENSHOT_DIR");
        if (!folder)
            return;
        session->run("xdotool", { "mousemove", "40", "30" });
        session->run("gdbus", { "call", "--session", "--dest", dest, "--object-path", "/StatusNotifierItem", "--method",
                                  "org.kde.StatusNotifierItem.Activate", "40", "30" });
        QThread::msleep(1500);
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, 36, 26, 600, 320).toImage();
        // Only the menu: the bounds of what is not the session's black background.
        QRect menu;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) > 8)
                    menu |= QRect(x, y, 1, 1);
        shot.copy(menu).save(QString(folder) + "/tray-menu.png");
        session->run("xdotool", { "key", "Escape" });
        QThread::msleep(300);
    }
    void stopTrayWatcher()
    {
        if (watcher.state() == QProcess::NotRunning)
            return;
        watcher.kill();
        watcher.waitForFinished(5000);
    }

    std::unique_ptr<ShellSession> session;
    QProcess watcher;
};

}
using namespace shellProcessTestLocal;

TEST_F(ShellProcess, ASecondStartHandsItsFilesToTheFirstAndLeaves)
{
    ASSERT_TRUE(session->startApp());
    const qint64 first = session->appPid();
    const QString image = writeImage("second-start.png", Qt::blue);
    QString output;
    // Started while the first runs, the second opens nothing itself: its file
    // appears in a window of the first process, and it exits at once.
    EXPECT_EQ(session->run(session->program(), { image }, &output), 0) << output.toStdString();
    EXPECT_TRUE(session->waitForAppWindow("second-start.png"));
    EXPECT_EQ(session->appPid(), first);
    EXPECT_EQ(session->app().state(), QProcess::Running);
    // A relative path is read against the folder of the second start.
    writeImage("relative.png", Qt::green);
    QProcess relative;
    relative.setProcessEnvironment(session->environment());
    relative.setWorkingDirectory(session->home());
    relative.start(session->program(), { "relative.png" });
    ASSERT_TRUE(relative.waitForFinished(30'000));
    EXPECT_EQ(relative.exitCode(), 0);
    EXPECT_TRUE(session->waitForAppWindow("relative.png"));
    // Bytes on standard input are staged privately by the second start, opened
    // by the first under the given name with the type's extension, then removed.
    QProcess piped;
    piped.setProcessEnvironment(session->environment());
    piped.setStandardInputFile(writeImage("bytes.png", Qt::red));
    piped.start(session->program(), { "annotate", "--stdin", "piped", "--type", "image/png" });
    ASSERT_TRUE(piped.waitForFinished(30'000));
    EXPECT_EQ(piped.exitCode(), 0) << piped.readAllStandardError().toStdString();
    EXPECT_TRUE(session->waitForAppWindow("piped.png"));
    const QDir runtime(session->environment().value("XDG_RUNTIME_DIR") + "/kivo-vesk");
    EXPECT_TRUE(runtime.entryList({ "KivoVeskIntent-*" }, QDir::Dirs).isEmpty());
}

TEST_F(ShellProcess, DesktopActionsReachTheRunningAppOverDBus)
{
    ASSERT_TRUE(session->startApp());
    ASSERT_TRUE(session->waitForAppWindow("Kivo Vesk")); // the launcher: no tray host here
    const int before = session->appWindows().size();
    QString output;
    ASSERT_EQ(gdbusCall("ActivateAction", { "capture-fullscreen", "[]", "{}" }, &output), 0) << output.toStdString();
    // The fullscreen capture opens its editor without a selection.
    bool grew = false;
    for (int i = 0; i < 200 && !grew; ++i) {
        grew = session->appWindows().size() > before;
        QThread::msleep(100);
    }
    EXPECT_TRUE(grew);
    // Activate and an unknown action are answered without harm.
    EXPECT_EQ(gdbusCall("Activate", { "{}" }), 0);
    EXPECT_EQ(gdbusCall("ActivateAction", { "no-such-action", "[]", "{}" }), 0);
    EXPECT_EQ(session->app().state(), QProcess::Running);
}

// The installed shortcuts' sender, as GNOME's shortcuts and the entry's
// actions run it: with no app running it becomes the app (the same process)
// and runs its verb; with the app running it hands the verb over and leaves.
TEST_F(ShellProcess, TheShortcutSenderStartsTheAppWithItsVerbAndLaterHandsItsVerbsOver)
{
    ASSERT_TRUE(QFileInfo(session->sender()).isExecutable()) << session->sender().toStdString();
    ASSERT_TRUE(session->startApp({ "settings" }, session->sender()));
    ASSERT_TRUE(session->waitForAppWindow("Kivo Vesk Settings"));
    EXPECT_TRUE(session->appOutput().contains("action settings"));
    const qint64 app = session->nameOwnerPid();
    EXPECT_EQ(app, session->appPid()) << "the sender's own process became the app";

    const int before = session->appWindows().size();
    QString output;
    EXPECT_EQ(session->run(session->sender(), { "capture", "fullscreen" }, &output), 0) << output.toStdString();
    // The fullscreen capture opens its editor without a selection, in the app.
    EXPECT_TRUE(ShellSession::waitUntil([&] { return session->appWindows().size() > before; }));
    EXPECT_TRUE(ShellSession::waitUntil([&] { return session->appOutput().contains("action capture-fullscreen"); }));
    EXPECT_EQ(session->nameOwnerPid(), app);
    EXPECT_EQ(session->programPids().size(), 1) << "a second app process";
}

// The settings window opens from the command line, the desktop entry's
// action (over D-Bus) and Ctrl+, in a window of the app, always the one window.
// --version answers with the version the project declares, without a display
// and without starting or reaching the app.
TEST_F(ShellProcess, VersionIsTheProjectsAndNeedsNoDisplay)
{
    QFile project(QStringLiteral(KIVO_SOURCE_DIR "/CMakeLists.txt"));
    ASSERT_TRUE(project.open(QIODevice::ReadOnly));
    const auto declared = QRegularExpression(QStringLiteral(R"(project\(KivoVesk VERSION ([0-9.]+))")).match(QString::fromUtf8(project.readAll()));
    ASSERT_TRUE(declared.hasMatch());
    QProcess process;
    QProcessEnvironment environment = session->environment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(session->program(), { QStringLiteral("--version") });
    ASSERT_TRUE(process.waitForFinished(20'000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), "Kivo Vesk " + declared.captured(1) + "\n");
    EXPECT_TRUE(session->appWindows("Kivo Vesk").isEmpty());
}

TEST_F(ShellProcess, SettingsOpenFromTheCommandLineTheDesktopActionAndCtrlComma)
{
    ASSERT_TRUE(session->startApp());
    ASSERT_TRUE(session->waitForAppWindow("Kivo Vesk")); // the launcher: no tray host here
    const QString launcher = session->appWindows("Kivo Vesk").value(0);
    QString output;
    EXPECT_EQ(session->run(session->program(), { "settings" }, &output), 0) << output.toStdString();
    ASSERT_TRUE(session->waitForAppWindow("Kivo Vesk Settings"));
    const QString settings = session->appWindows("Kivo Vesk Settings").value(0);
    session->run("wmctrl", { "-i", "-c", settings }); // as the close button asks
    for (int i = 0; i < 100 && !session->appWindows("Kivo Vesk Settings").isEmpty(); ++i)
        QThread::msleep(100);
    ASSERT_TRUE(session->appWindows("Kivo Vesk Settings").isEmpty());
    ASSERT_EQ(gdbusCall("ActivateAction", { "settings", "[]", "{}" }, &output), 0) << output.toStdString();
    ASSERT_TRUE(session->waitForAppWindow("Kivo Vesk Settings"));
    // A new window, with an id of its own.
    session->run("wmctrl", { "-i", "-c", session->appWindows("Kivo Vesk Settings").value(0) });
    for (int i = 0; i < 100 && !session->appWindows("Kivo Vesk Settings").isEmpty(); ++i)
        QThread::msleep(100);
    ASSERT_TRUE(session->appWindows("Kivo Vesk Settings").isEmpty());
    ASSERT_FALSE(launcher.isEmpty());
    session->run("xdotool", { "windowactivate", "--sync", launcher, "key", "--clearmodifiers", "ctrl+comma" });
    ASSERT_TRUE(session->waitForAppWindow("Kivo Vesk Settings"));
    EXPECT_EQ(session->appWindows("Kivo Vesk Settings").size(), 1) << "one window for the process";
}

namespace {

// A sibling app's side of a hand-off: stages an image in the shared folder and
// delivers its envelope, then opens the URL through the desktop (gio).
struct HandoffSender {
    std::filesystem::path root;

    explicit HandoffSender(std::filesystem::path groupRoot)
        : root(std::move(groupRoot))
    {
        for (const auto& folder : { root, root / "inbox", root / "staging" }) {
            std::filesystem::create_directories(folder);
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        }
    }
    WorkflowEnvelope envelope(const std::string& stagedName, bool expired = false)
    {
        WorkflowEnvelope e;
        e.requestID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        e.workflowID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        e.nonce = "nonce" + e.requestID.substr(0, 8);
        e.source = "dev.kivo.KivoTrell";
        e.target = KivoProductID::vesk;
        e.operationID = "image.annotate";
        e.operationVersion = 1;
        e.inputs = { InputHandle::staged(e.requestID + "/" + stagedName) };
        e.optionsHash = "opts";
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count()
            - referenceDateOffset;
        e.created = now - (expired ? 1200 : 5);
        e.expires = expired ? now - 600 : now + 600;
        std::ofstream(root / "inbox" / (e.requestID + ".json")) << e.encode();
        std::filesystem::create_directories(root / "staging" / e.requestID);
        return e;
    }
    void stageImage(const WorkflowEnvelope& e, const std::string& name)
    {
        QImage image(48, 32, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        image.save(QString::fromStdString((root / "staging" / e.requestID / name).string()));
    }
    static QString url(const WorkflowEnvelope& e)
    {
        return QString::fromStdString("kivovesk://handoff?id=" + e.requestID + "&nonce=" + e.nonce);
    }
};

bool waitUntilShell(const std::function<bool()>& condition, int timeoutMs = 20'000)
{
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        if (condition())
            return true;
        QThread::msleep(100);
    }
    return condition();
}

bool waitForOutput(ShellSession& session, const QString& text, int timeoutMs = 20'000)
{
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        if (session.appOutput().contains(text))
            return true;
        QThread::msleep(100);
    }
    return false;
}

}

TEST_F(ShellProcess, HandoffUrlsOpenedThroughTheDesktopReachTheEditorOnce)
{
    ASSERT_TRUE(session->startApp());
    HandoffSender sender(session->dataHome() / "group.dev.kivo");
    QString output;

    const auto good = sender.envelope("handoff-good.png");
    sender.stageImage(good, "handoff-good.png");
    ASSERT_EQ(session->run("gio", { "open", HandoffSender::url(good) }, &output), 0) << output.toStdString();
    ASSERT_TRUE(session->waitForAppWindow("handoff-good.png"));
    // Acknowledged as opened, held by this app, and the staged file is gone.
    {
        WorkflowStore store(sender.root / "workflow.sqlite");
        const StepKey key = HandoffReceiver::stepKey(good);
        std::optional<StepRecord> record;
        for (int i = 0; i < 100 && !(record && record->acknowledgment); ++i) {
            record = store.record(key);
            QThread::msleep(100);
        }
        ASSERT_TRUE(record && record->acknowledgment);
        EXPECT_TRUE(record->acknowledgment->isOpened());
        EXPECT_EQ(record->state, StepState::running);
        EXPECT_EQ(record->owner, "vesk." + good.requestID);
    }
    EXPECT_FALSE(std::filesystem::exists(sender.root / "staging" / good.requestID / "handoff-good.png"));

    // The same URL again: consumed already, one log line, no second window.
    ASSERT_EQ(session->run("gio", { "open", HandoffSender::url(good) }, &output), 0);
    EXPECT_TRUE(waitForOutput(*session, QString::fromStdString("Kivo Vesk handoff " + good.requestID)));
    // Read until the search finds the window (on a loaded machine a search
    // now and then lists none for a moment), and once more a moment later.
    EXPECT_TRUE(waitUntilShell([&] { return session->appWindows("handoff-good.png").size() == 1; }));
    QThread::msleep(300);
    EXPECT_EQ(session->appWindows("handoff-good.png").size(), 1);

    // Stale and hostile envelopes: a log line each, nothing opens, the staged
    // files stay where they are.
    const auto stale = sender.envelope("handoff-stale.png", true);
    sender.stageImage(stale, "handoff-stale.png");
    const auto hostile = sender.envelope("handoff-hostile.png");
    const auto secret = session->home() + "/secret.png";
    QImage(8, 8, QImage::Format_RGB32).save(secret);
    std::filesystem::create_symlink(secret.toStdString(), sender.root / "staging" / hostile.requestID / "handoff-hostile.png");
    for (const auto* e : { &stale, &hostile }) {
        ASSERT_EQ(session->run("gio", { "open", HandoffSender::url(*e) }, &output), 0);
        EXPECT_TRUE(waitForOutput(*session, QString::fromStdString("Kivo Vesk handoff " + e->requestID)));
    }
    EXPECT_TRUE(session->appWindows("handoff-stale.png").isEmpty());
    EXPECT_TRUE(session->appWindows("handoff-hostile.png").isEmpty());
    EXPECT_TRUE(std::filesystem::exists(sender.root / "staging" / stale.requestID / "handoff-stale.png"));
    EXPECT_TRUE(QFile::exists(secret));
}

TEST_F(ShellProcess, QuitAndSigtermAskAboutAnUnsavedEditorAndStayWhenCancelled)
{
    ASSERT_TRUE(session->startApp());
    ASSERT_TRUE(session->waitForAppWindow("Kivo Vesk")); // the launcher: no tray host here
    const int before = session->appWindows().size();
    ASSERT_EQ(gdbusCall("ActivateAction", { "capture-fullscreen", "[]", "{}" }), 0);
    // A capture counts as unsaved from the start.
    bool editor = false;
    for (int i = 0; i < 200 && !editor; ++i) {
        editor = session->appWindows().size() > before;
        QThread::msleep(100);
    }
    ASSERT_TRUE(editor);
    const int withEditor = session->appWindows().size();
    for (const char* how : { "quit", "SIGTERM" }) {
        SCOPED_TRACE(how);
        if (std::string(how) == "quit")
            ASSERT_EQ(gdbusCall("ActivateAction", { "quit", "[]", "{}" }), 0);
        else
            ::kill(pid_t(session->appPid()), SIGTERM);
        // The review asks: the save-or-discard alert opens, the app stays.
        QStringList windows;
        for (int i = 0; i < 200 && windows.size() <= withEditor; ++i) {
            windows = session->appWindows();
            QThread::msleep(100);
        }
        ASSERT_GT(windows.size(), withEditor);
        EXPECT_EQ(session->app().state(), QProcess::Running);
        // Cancel: the alert closes and the app keeps running.
        session->run("xdotool", { "key", "Escape" });
        for (int i = 0; i < 100 && session->appWindows().size() > withEditor; ++i)
            QThread::msleep(100);
        EXPECT_EQ(session->appWindows().size(), withEditor);
        EXPECT_EQ(session->app().state(), QProcess::Running);
        EXPECT_TRUE(session->nameHasOwner());
    }
}

TEST_F(ShellProcess, SigtermWithNothingUnsavedEndsTheAppAndGivesItsNameBack)
{
    ASSERT_TRUE(session->startApp());
    // An image opened from a file is unchanged until edited: nothing to ask.
    const QString image = writeImage("opened.png", Qt::yellow);
    ASSERT_EQ(gdbusCall("Open", { "['" + QUrl::fromLocalFile(image).toString() + "']", "{}" }), 0);
    ASSERT_TRUE(session->waitForAppWindow("opened.png"));
    ::kill(pid_t(session->appPid()), SIGTERM);
    ASSERT_TRUE(session->waitForAppExit());
    EXPECT_EQ(session->app().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(session->app().exitCode(), 0);
    EXPECT_FALSE(session->nameHasOwner());
}

// "kivo-vesk restart", what a user runs after the package manager replaced
// the program, goes through the quit review like Quit; then the relauncher
// gives the bus name up and starts the program anew. The program on disk is
// replaced here by a stand-in that, first thing at its start, holds the old
// process where it is and notes whether the name is still owned, then runs
// the real program: so the test sees the order, however fast the old
// process would have gone. The new instance keeps the old one's output,
// whose reader (here the test, elsewhere the terminal or launcher that
// started the old one) goes once the old one has ended: the stand-in runs
// the program only then, with Qt saying where it looks for its plugins, so
// that the new instance writes its first lines into a closed pipe. The
// stand-in's own commands say nothing there (a kill of an old process
// already gone said so, and the stand-in ended on it).
TEST_F(ShellProcess, RestartGivesTheNameUpBeforeTheNewProcessStartsWhichThenAnswers)
{
    const QString upgraded = session->home() + "/bin/kivo-vesk-upgraded";
    const QString seen = session->home() + "/relaunch-start.txt";
    const QString oldEnded = session->home() + "/old-output-closed";
    // One restart through the stand-in; the stand-in's note and the new process.
    const auto restart = [&](QString& note, qint64& fresh) {
        ASSERT_TRUE(session->startApp());
        ASSERT_TRUE(session->waitForAppWindow("Kivo Vesk")); // the launcher: no tray host here
        const qint64 old = session->appPid();
        ASSERT_EQ(session->nameOwnerPid(), old);

        ASSERT_TRUE(QFile::copy(session->program(), upgraded));
        const QString oldPid = QString::number(old);
        QFile standIn(session->program() + ".new");
        ASSERT_TRUE(standIn.open(QIODevice::WriteOnly));
        standIn.write(QStringLiteral("#!/bin/sh\n"
                                     "kill -STOP %1 2>/dev/null\n"
                                     // A stop signal lands a moment after kill returns: read the
                                     // state until the process has stopped (or is gone).
                                     "for i in $(seq 200); do\n"
                                     "  state=$(sed -n 's/^State:[[:space:]]*\\([A-Z]\\).*/\\1/p' /proc/%1/status 2>/dev/null)\n"
                                     "  case \"$state\" in R|S|D) sleep 0.05 ;; *) break ;; esac\n"
                                     "done\n"
                                     "owner=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                                     "--method org.freedesktop.DBus.NameHasOwner dev.kivo.KivoVesk)\n"
                                     "kill -CONT %1 2>/dev/null\n"
                                     "echo \"$state $owner\" > '%2.tmp' && mv '%2.tmp' '%2'\n"
                                     "for i in $(seq 600); do [ -e '%4' ] && break; sleep 0.05; done\n"
                                     "export QT_DEBUG_PLUGINS=1\n"
                                     "exec '%3' \"$@\"\n")
                          .arg(oldPid, seen, upgraded, oldEnded)
                          .toUtf8());
        standIn.close();
        ASSERT_TRUE(standIn.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ASSERT_EQ(::rename(QFile::encodeName(standIn.fileName()).constData(), QFile::encodeName(session->program()).constData()), 0);

        QString output;
        ASSERT_EQ(session->run(upgraded, { "restart" }, &output), 0) << output.toStdString();
        ASSERT_TRUE(session->waitForAppExit());
        EXPECT_EQ(session->app().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(session->app().exitCode(), 0);
        session->appOutput(); // the rest read: the pipe is closed once the process has ended
        QFile ended(oldEnded);
        ASSERT_TRUE(ended.open(QIODevice::WriteOnly));
        ended.close();

        ASSERT_TRUE(waitUntilShell([&] {
            fresh = session->nameOwnerPid();
            return fresh != 0 && fresh != old;
        })) << "no new process owns the name after the restart";
        session->adoptProcess(fresh);
        ASSERT_TRUE(waitUntilShell([&] { return QFile::exists(seen); }));
        QFile written(seen);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        note = QString::fromUtf8(written.readAll()).trimmed();
    };
    // On a loaded machine the old process can have ended before the stand-in's
    // first command ran (its state reads empty, or "Z" while the test has not
    // yet reaped it): then that restart tells nothing of the order, and a new
    // one is walked from a fresh start.
    QString note;
    qint64 fresh = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(restart(note, fresh));
        if (!note.startsWith('(') && !note.startsWith('Z'))
            break;
        ::kill(pid_t(fresh), SIGTERM);
        ASSERT_TRUE(waitUntilShell([&] { return session->programPids().isEmpty(); }));
        ASSERT_EQ(::rename(QFile::encodeName(upgraded).constData(), QFile::encodeName(session->program()).constData()), 0);
        QFile::remove(seen);
        QFile::remove(oldEnded);
    }
    // At the new start the old process was still there (stopped: "T") and
    // the name was already free.
    EXPECT_EQ(note.toStdString(), "T (false,)");
    EXPECT_EQ(session->programPids(), QList<qint64> { fresh }) << "exactly one instance runs";

    QString output;
    // The new instance answers ActivateAction: a fullscreen capture opens its editor.
    ASSERT_TRUE(waitUntilShell([&] { return !session->windowsOf(fresh, "Kivo Vesk").isEmpty(); }));
    const int before = session->windowsOf(fresh).size();
    ASSERT_EQ(gdbusCall("ActivateAction", { "capture-fullscreen", "[]", "{}" }, &output), 0) << output.toStdString();
    EXPECT_TRUE(waitUntilShell([&] { return session->windowsOf(fresh).size() > before; }));
    // And the capture shortcut the old process held is the new one's.
    session->run("xdotool", { "mousemove", "400", "400" });
    ASSERT_EQ(session->run("xdotool", { "key", "ctrl+shift+4" }), 0);
    EXPECT_TRUE(waitUntilShell([&] { return !session->windowsOf(fresh, "Kivo Vesk Capture").isEmpty(); }));
    session->run("xdotool", { "key", "Escape" });
    EXPECT_EQ(session->programPids(), QList<qint64> { fresh });
}

// With nothing running there is nothing to restart: that start is the app.
TEST_F(ShellProcess, RestartWithNothingRunningStartsTheAppOnce)
{
    ASSERT_TRUE(session->startApp({ "restart" }));
    EXPECT_EQ(session->nameOwnerPid(), session->appPid());
    // A relaunch would have ended this process within moments.
    EXPECT_FALSE(session->waitForAppExit(3000));
    EXPECT_EQ(session->nameOwnerPid(), session->appPid());
    EXPECT_EQ(session->programPids(), QList<qint64> { session->appPid() });
}

namespace {

QRgb shellPattern(int x, int y)
{
    return qRgb(x % 256, y % 256, (x / 256) * 16 + y / 256);
}

// A known test pattern over the right monitor, in an unmanaged window so the
// window manager leaves it where it is.
class PatternWindow : public QWidget {
public:
    explicit PatternWindow(QRect area)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint)
        , m_image(area.size(), QImage::Format_RGB32)
    {
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                m_image.setPixel(x, y, shellPattern(area.x() + x, area.y() + y));
        setGeometry(area);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_image);
    }

private:
    QImage m_image;
};

}

// The recording road of the installed app, as a user takes it: the record
// key, a drag on the overlay, Return on the control bar, the countdown, the stop
// key; the movie opens in a review window of the same process. (Named for the
// desktop tests that record in real time, which take turns.)
class RecordingAppX11 : public ShellProcess {
protected:
    // Ctrl+Shift+R, a drag on the overlay, Return on the control bar: the
    // countdown, then the recording, which has begun once the app takes its
    // stop key Ctrl+Shift+S.
    void startRecordingAsAUserDoes()
    {
        // Ctrl+Shift+R and Ctrl+Shift+S, as the user set them in the settings.
        session->skipOnboarding(ShellSession::recordingKeyEntry("record", 15, 768) + ", "
            + ShellSession::recordingKeyEntry("stop", 1, 768));
        session->run("xdotool", { "mousemove", "50", "50" });
        ASSERT_TRUE(session->startApp());
        ASSERT_TRUE(session->waitForAppWindow("Kivo Vesk")); // the launcher: the record key is registered
        ASSERT_EQ(session->run("xdotool", { "key", "ctrl+shift+r" }), 0);
        ASSERT_TRUE(session->waitForAppWindow(QStringLiteral("Kivo Vesk Capture")));
        QThread::msleep(200);
        ASSERT_EQ(session->run("xdotool", { "mousemove", "300", "300", "mousedown", "1", "mousemove", "460", "420", "mousemove",
                                              "620", "540", "mouseup", "1" }),
            0);
        // The control bar takes Return for Record once it is up.
        ASSERT_TRUE(session->waitForAppWindow(QStringLiteral("Kivo Vesk Recording Controls")));
        bool countdown = false;
        for (int attempt = 0; attempt < 3 && !countdown; ++attempt) {
            ASSERT_EQ(session->run("xdotool", { "key", "Return" }), 0);
            countdown = session->waitForAppWindow(QStringLiteral("Kivo Vesk Countdown"), 3000);
        }
        ASSERT_TRUE(countdown) << "Return did not start the countdown";
        // The stop key is the recording's own: the app takes it once the recorder
        // has started, which on a busy machine comes a while after the countdown.
        ASSERT_TRUE(waitForOutput(*session, QStringLiteral("Hotkey registered id=15 key=1 modifiers=768"), 60'000))
            << "the recording never started";
    }
    // The app ended as a crash or the session's end ends it, without a word.
    void killApp()
    {
        ASSERT_EQ(::kill(pid_t(session->appPid()), SIGKILL), 0);
        ASSERT_TRUE(session->waitForAppExit());
    }
    QStringList moviesIn(const QString& folder) const
    {
        QStringList movies;
        for (const QString& name : QDir(folder).entryList({ "*.mp4" }, QDir::Files | QDir::Hidden))
            movies << QDir(folder).filePath(name);
        return movies;
    }
    QString recorderFolder() const { return session->home() + "/.cache/kivo-vesk/Recordings"; }
    // Processes whose parent is `parent`.
    static int childProcesses(qint64 parent)
    {
        int children = 0;
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(stat.readAll());
            const QStringList fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            children += fields.size() > 1 && fields[1].toLongLong() == parent;
        }
        return children;
    }
};

TEST_F(RecordingAppX11, TheRecordKeyADragReturnAndTheStopKeyOpenTheMovieInAReviewWindow)
{
    startRecordingAsAUserDoes();
    ASSERT_FALSE(HasFatalFailure());
    QThread::msleep(2000); // two seconds of recording
    ASSERT_EQ(session->run("xdotool", { "key", "ctrl+shift+s" }), 0);
    // The review window is titled after the movie: "Kivo Vesk Recording <date> <time>".
    ASSERT_TRUE(session->waitForAppWindow(QStringLiteral("Kivo Vesk Recording 2"), 30'000)) << "no review window";
    EXPECT_EQ(session->app().state(), QProcess::Running);
}

// The app killed three seconds into a recording (a crash, the session
// logged out) and started again: what was recorded up to a moment before the
// kill is where recordings go, under its name, a movie ffmpeg decodes without
// a word; the user is told of it once and it opens in a review window. Nothing
// of the killed app runs on.
TEST_F(RecordingAppX11, AnAppKilledWhileRecordingGivesTheMovieBackAtTheNextStart)
{
    startRecordingAsAUserDoes();
    ASSERT_FALSE(HasFatalFailure());
    QThread::msleep(3000);
    killApp();
    ASSERT_FALSE(HasFatalFailure());
    const QString downloads = session->home() + "/Downloads";
    ASSERT_TRUE(moviesIn(downloads).isEmpty());

    ASSERT_TRUE(session->startApp());
    EXPECT_TRUE(session->waitForAppWindow(QStringLiteral("Recording recovered"), 30'000)) << "the user is not told";
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR")) {
        QThread::msleep(500);
        QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1920, 1080).save(QString(folder) + "/recording-recovered.png");
    }
    ASSERT_TRUE(waitUntilShell([&] { return moviesIn(downloads).size() == 1; }));
    const QString movie = moviesIn(downloads).first();
    EXPECT_TRUE(QFileInfo(movie).fileName().startsWith("Kivo Vesk Recording 2")) << movie.toStdString();
    EXPECT_TRUE(moviesIn(recorderFolder()).isEmpty());
    QString decoded;
    EXPECT_EQ(session->run("ffmpeg", { "-v", "error", "-i", movie, "-f", "null", "-" }, &decoded), 0);
    EXPECT_EQ(decoded.toStdString(), "");
    QString probed;
    ASSERT_EQ(session->run("ffprobe", { "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=duration", "-of",
                                          "default=noprint_wrappers=1:nokey=1", movie },
                  &probed),
        0);
    EXPECT_GE(probed.trimmed().toDouble(), 1.0) << "seconds of pictures kept: " << probed.toStdString();

    ASSERT_EQ(session->run(session->program(), { movie }), 0);
    EXPECT_TRUE(session->waitForAppWindow(QFileInfo(movie).completeBaseName(), 30'000)) << "no review window";
    const QStringList alerts = session->appWindows(QStringLiteral("Recording recovered"));
    EXPECT_EQ(alerts.size(), 1) << "told once";
    if (!alerts.isEmpty()) {
        // Escape ends the alert as OK does.
        session->run("xdotool", { "windowactivate", "--sync", alerts.first() });
        session->run("xdotool", { "key", "Escape" });
        EXPECT_TRUE(waitUntilShell([&] { return session->appWindows(QStringLiteral("Recording recovered")).isEmpty(); }));
    }
    EXPECT_EQ(session->programPids(), QList<qint64> { session->appPid() });
    EXPECT_EQ(childProcesses(session->appPid()), 0);
}

// The app killed again the moment a killed recording was moved where
// recordings go, before it could say so (a second crash, the session ended
// at the start): the start after tells of the movie, and only that start. The
// name was taken there, so the movie is the first free one with " (2)"; the
// user's own file stays as it was.
TEST_F(RecordingAppX11, AMovieRecoveredByAnAppKilledBeforeItsAlertIsToldAtTheNextStart)
{
    session->skipOnboarding();
    const QString downloads = session->home() + "/Downloads";
    const QString stem = QString::fromUtf8("Kivo Vesk Recording \u05d4\u05e7\u05dc\u05d8\u05d4\t\u062a\u0633\u062c\u064a\u0644");
    // What a killed recorder leaves: its fragments, the last one cut short.
    ASSERT_TRUE(QDir().mkpath(recorderFolder()));
    const QString left = recorderFolder() + "/" + stem + ".mp4";
    ASSERT_EQ(session->run("ffmpeg", { "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=3", "-c:v",
                                          "libx264", "-pix_fmt", "yuv420p", "-movflags", "empty_moov+default_base_moof",
                                          "-frag_duration", "250000", left }),
        0);
    ASSERT_TRUE(QFile::resize(left, QFileInfo(left).size() - 2000));
    ASSERT_TRUE(QDir().mkpath(downloads));
    QFile own(downloads + "/" + stem + ".mp4");
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("the user's own");
    own.close();
    const QString recovered = downloads + "/" + stem + " (2).mp4";

    // Started, and killed as soon as the movie is where recordings go.
    QProcess first;
    first.setProcessEnvironment(session->environment());
    first.start(session->program(), {});
    ASSERT_TRUE(first.waitForStarted(10'000));
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(recovered) && first.state() == QProcess::Running && waited.elapsed() < 60'000)
        QThread::usleep(500);
    ASSERT_TRUE(QFileInfo::exists(recovered)) << "not recovered: " << first.readAll().toStdString();
    ::kill(pid_t(first.processId()), SIGSTOP);
    // Stopped, it can show nothing more: was its alert up already?
    const bool toldBeforeTheKill = !session->windowsOf(first.processId(), QStringLiteral("Recording recovered")).isEmpty();
    ::kill(pid_t(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(10'000));
    std::cout << "Killed " << waited.elapsed() << " ms after the start, the movie recovered"
              << (toldBeforeTheKill ? " and told of" : ", its alert not yet shown") << "\n";

    ASSERT_TRUE(session->startApp());
    if (!toldBeforeTheKill) {
        EXPECT_TRUE(session->waitForAppWindow(QStringLiteral("Recording recovered"), 30'000)) << "the user is not told";
        if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR")) {
            QThread::msleep(500);
            // The whole desk: the alert may stand on either monitor.
            const QRect desk = QGuiApplication::primaryScreen()->virtualGeometry();
            QGuiApplication::primaryScreen()
                ->grabWindow(0, desk.x(), desk.y(), desk.width(), desk.height())
                .save(QString(folder) + "/recording-recovered-after-a-kill.png");
        }
        EXPECT_EQ(session->appWindows(QStringLiteral("Recording recovered")).size(), 1) << "told once";
    }
    EXPECT_TRUE(waitForOutput(*session, QStringLiteral("Recovered recordings to tell of: ")));
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files | QDir::Hidden).size(), 2);
    QFile kept(downloads + "/" + stem + ".mp4");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll().toStdString(), "the user's own");
    QString decoded;
    EXPECT_EQ(session->run("ffmpeg", { "-v", "error", "-i", recovered, "-f", "null", "-" }, &decoded), 0);
    EXPECT_EQ(decoded.toStdString(), "");

    // Told: a later start says nothing more of it.
    killApp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(session->startApp());
    EXPECT_TRUE(waitForOutput(*session, QStringLiteral("Recovered recordings to tell of: 0")));
    EXPECT_TRUE(session->appWindows(QStringLiteral("Recording recovered")).isEmpty()) << "told twice";
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// Killed as the recording began, before anything was recorded: at the next
// start no movie without pictures is left, where recordings go or in the
// recorder's own folder.
TEST_F(RecordingAppX11, AnAppKilledRightAfterRecordLeavesNoEmptyMovie)
{
    startRecordingAsAUserDoes();
    ASSERT_FALSE(HasFatalFailure());
    killApp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(session->startApp());
    ASSERT_TRUE(waitUntilShell([&] { return moviesIn(recorderFolder()).isEmpty(); }))
        << "left in the recorder's folder: " << moviesIn(recorderFolder()).join(", ").toStdString();
    for (const QString& movie : moviesIn(session->home() + "/Downloads")) {
        QString probed;
        session->run("ffprobe", { "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                                    "stream=nb_read_packets", "-of", "default=noprint_wrappers=1:nokey=1", movie },
            &probed);
        EXPECT_GE(probed.trimmed().toInt(), 1) << "a movie without a picture: " << movie.toStdString();
    }
    EXPECT_EQ(session->programPids(), QList<qint64> { session->appPid() });
    EXPECT_EQ(childProcesses(session->appPid()), 0);
}

TEST_F(ShellProcess, HotKeyDragAndSaveGiveExactlyTheDraggedPixels)
{
    // As a user: the program installed by scripts/install-user, started, then
    // Ctrl+Shift+4, a drag over the pattern, Ctrl+S in the editor.
    session->run("xdotool", { "mousemove", "400", "400" });
    ASSERT_TRUE(session->startApp());
    PatternWindow pattern(QRect(1920, 0, 1920, 1080));
    pattern.show();
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(25);
    }
    const QStringList before = session->appWindows();
    session->run("xdotool", { "mousemove", "2000", "100" });
    ASSERT_EQ(session->run("xdotool", { "key", "ctrl+shift+4" }), 0);
    // The drag goes to the overlay only once it is up, which takes its own time
    // on a busy machine.
    ASSERT_TRUE(session->waitForAppWindow(QStringLiteral("Kivo Vesk Capture")));
    const QStringList overlays = session->appWindows(QStringLiteral("Kivo Vesk Capture"));
    QThread::msleep(200);
    ASSERT_EQ(session->run("xdotool", { "mousedown", "1", "mousemove", "2050", "130", "mousemove", "2100", "160",
                                          "mouseup", "1" }),
        0);
    // The editor: the window of the app that was not there before.
    QString editor;
    for (int i = 0; i < 200 && editor.isEmpty(); ++i) {
        for (const QString& window : session->appWindows())
            if (!before.contains(window) && !overlays.contains(window))
                editor = window;
        QThread::msleep(100);
    }
    ASSERT_FALSE(editor.isEmpty());
    pattern.hide();
    // No click on the editor: it opened in answer to the shortcut and has the
    // keyboard, so Ctrl+S reaches it.
    for (int i = 0; i < 100 && session->activeWindow() != editor; ++i)
        QThread::msleep(50);
    ASSERT_EQ(session->activeWindow().toStdString(), editor.toStdString());
    ASSERT_EQ(session->run("xdotool", { "key", "ctrl+s" }), 0);
    const QDir downloads(session->home() + "/Downloads");
    QStringList saved;
    for (int i = 0; i < 200 && saved.isEmpty(); ++i) {
        saved = downloads.entryList({ "*.png" }, QDir::Files);
        QThread::msleep(100);
    }
    ASSERT_EQ(saved.size(), 1);
    QThread::msleep(300); // the file is renamed into place whole; let the write settle
    const QImage image(downloads.filePath(saved.first()));
    ASSERT_EQ(image.size(), QSize(100, 60));
    int mismatches = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            mismatches += (image.pixel(x, y) & 0xffffff) != (shellPattern(2000 + x, 100 + y) & 0xffffff);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(ShellProcess, WithATrayHostTheIconRegistersAndItsMenuWorksOverDBus)
{
    startTrayWatcher();
    ASSERT_TRUE(session->startApp());
    // The item registers with the watcher; no launcher window is needed.
    const QString dest = waitForTrayItem();
    ASSERT_FALSE(dest.isEmpty());
    EXPECT_TRUE(session->appWindows("Kivo Vesk").isEmpty());
    QString output;
    // Its tooltip carries the status title.
    ASSERT_EQ(session->run("gdbus", { "call", "--session", "--dest", dest, "--object-path", "/StatusNotifierItem", "--method",
                                        "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "ToolTip" },
                  &output),
        0)
        << output.toStdString();
    EXPECT_TRUE(output.contains("Kivo Vesk")) << output.toStdString();
    // The status menu: every capture mode with the key that was grabbed for it.
    ASSERT_EQ(trayMenuCall(dest, { "com.canonical.dbusmenu.AboutToShow", "0" }), 0);
    ASSERT_EQ(trayMenuCall(dest, { "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "[]" }, &output), 0)
        << output.toStdString();
    struct Row {
        const char* label;
        const char* key; // empty: no shortcut
    };
    for (const Row row : { Row { "Capture Area", "4" }, Row { "Capture Window", "5" }, Row { "Capture Fullscreen", "3" },
             Row { "Capture Scrolling", "" } }) {
        SCOPED_TRACE(row.label);
        const auto item = QRegularExpression("\\{[^}]*'label': <'" + QString(row.label) + "'>[^}]*\\}").match(output);
        ASSERT_TRUE(item.hasMatch()) << output.toStdString();
        const QString shortcut = *row.key ? QString("'shortcut': <[['Control', 'Shift', '%1']]>").arg(row.key) : QString("'shortcut'");
        EXPECT_EQ(item.captured(0).contains(shortcut), *row.key != 0) << item.captured(0).toStdString();
    }
    EXPECT_TRUE(output.contains("Open Image in Kivo Vesk")) << output.toStdString();
    EXPECT_TRUE(output.contains("Open Drop Window")) << output.toStdString();
    EXPECT_TRUE(output.contains("No recent images")) << output.toStdString();
    // Choosing Quit through the menu protocol ends the app (nothing is unsaved).
    const QString quit = trayItemID(output, "Quit Kivo Vesk");
    ASSERT_FALSE(quit.isEmpty()) << output.toStdString();
    trayMenuCall(dest, { "com.canonical.dbusmenu.Event", quit, "'clicked'", "<0>", "0" });
    EXPECT_TRUE(session->waitForAppExit());
}

TEST_F(ShellProcess, ASavedCaptureShowsInTheTrayMenusRecentAndReopensInAnEditor)
{
    startTrayWatcher();
    ASSERT_TRUE(session->startApp());
    const QString dest = waitForTrayItem();
    ASSERT_FALSE(dest.isEmpty());
    // One capture of a known pattern, saved from its editor.
    session->run("xdotool", { "mousemove", "400", "400" });
    PatternWindow pattern(QRect(0, 0, 1920, 1080));
    pattern.show();
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(25);
    }
    ASSERT_EQ(gdbusCall("ActivateAction", { "capture-fullscreen", "[]", "{}" }), 0);
    QString editor;
    for (int i = 0; i < 200 && editor.isEmpty(); ++i) {
        const QStringList windows = session->appWindows();
        if (!windows.isEmpty())
            editor = windows.first();
        QThread::msleep(100);
    }
    ASSERT_FALSE(editor.isEmpty());
    pattern.hide();
    session->run("xdotool", { "windowfocus", "--sync", editor });
    ASSERT_EQ(session->run("xdotool", { "key", "ctrl+s" }), 0);
    const QDir downloads(session->home() + "/Downloads");
    for (int i = 0; i < 200 && downloads.entryList({ "*.png" }, QDir::Files).isEmpty(); ++i)
        QThread::msleep(100);
    ASSERT_EQ(downloads.entryList({ "*.png" }, QDir::Files).size(), 1);
    session->run("xdotool", { "windowfocus", "--sync", editor });
    ASSERT_EQ(session->run("xdotool", { "key", "ctrl+w" }), 0);
    for (int i = 0; i < 100 && !session->appWindows().isEmpty(); ++i)
        QThread::msleep(100);
    ASSERT_TRUE(session->appWindows().isEmpty()) << "the editor did not close";

    // The menu, as the tray host opens it, lists the capture under Recent.
    QString output;
    QString row;
    for (int i = 0; i < 100 && row.isEmpty(); ++i) {
        trayMenuCall(dest, { "com.canonical.dbusmenu.AboutToShow", "0" });
        trayMenuCall(dest, { "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "[]" }, &output);
        row = trayItemID(output, "Fullscreen\\t" /* gdbus prints the tab escaped */);
        if (row.isEmpty())
            QThread::msleep(100);
    }
    ASSERT_FALSE(row.isEmpty()) << output.toStdString();
    EXPECT_TRUE(output.contains("'label': <'Recent'>")) << output.toStdString();
    EXPECT_FALSE(output.contains("No recent images")) << output.toStdString();
    saveTrayMenuScreenshot(dest);
    // Choosing it opens the capture in an editor again (each opening of the
    // menu makes its Recent rows anew: read the row again).
    trayMenuCall(dest, { "com.canonical.dbusmenu.AboutToShow", "0" });
    trayMenuCall(dest, { "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "[]" }, &output);
    row = trayItemID(output, "Fullscreen\\t");
    ASSERT_FALSE(row.isEmpty()) << output.toStdString();
    trayMenuCall(dest, { "com.canonical.dbusmenu.Event", row, "'clicked'", "<0>", "0" });
    trayMenuCall(dest, { "com.canonical.dbusmenu.Event", "0", "'closed'", "<0>", "0" });
    bool reopened = false;
    for (int i = 0; i < 200 && !reopened; ++i) {
        reopened = !session->appWindows().isEmpty();
        QThread::msleep(100);
    }
    EXPECT_TRUE(reopened) << "choosing the Recent row opened no editor";
}

TEST_F(ShellProcess, WithoutATrayHostTheLauncherWindowIsShown)
{
    ASSERT_TRUE(session->startApp());
    ASSERT_TRUE(session->waitForAppWindow("Kivo Vesk"));
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR")) {
        QThread::msleep(800);
        const QString window = session->appWindows("Kivo Vesk").first();
        QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage().save(QString(folder) + "/launcher-window-app.png");
    }
}

TEST_F(ShellProcess, AFifoNamedAsAnImageIsRefusedAndTheAppKeepsAnswering)
{
    ASSERT_TRUE(session->startApp());
    // Nobody ever writes to it: reading it would wait for good.
    const QString fifo = session->home() + "/pipe.png";
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QString output;
    session->run(session->program(), { fifo }, &output);
    // The same instance still answers the bus and opens the next file.
    EXPECT_EQ(session->run("gdbus", { "call", "--session", "--dest", "dev.kivo.KivoVesk", "--object-path",
                                        "/dev/kivo/KivoVesk", "--method", "org.freedesktop.DBus.Peer.Ping" },
                  &output),
        0)
        << output.toStdString();
    const qint64 first = session->appPid();
    EXPECT_EQ(session->run(session->program(), { writeImage("after-pipe.png", Qt::blue) }, &output), 0);
    EXPECT_TRUE(session->waitForAppWindow("after-pipe.png"));
    EXPECT_EQ(session->appPid(), first);
}

// The names the accessibility tree shows below `object`, as a screen reader
// reads them.
void shellAccessibleNames(kivo::test::AccessibleTree& tree, const kivo::test::AccessibleObject& object, int depth, QStringList& names)
{
    names << tree.name(object);
    if (depth > 0)
        for (const auto& child : tree.children(object))
            shellAccessibleNames(tree, child, depth - 1, names);
}

// A path typed wrong after `kivo-vesk open` is told by its name: a file that
// is not there, a folder; the alert read as a screen reader reads it, then
// dismissed with Return.
TEST_F(ShellProcess, OpenOfAPathOfNoFileOrOfAFolderSaysSoByItsName)
{
    QProcess accessibility;
    accessibility.setProcessEnvironment(session->environment());
    accessibility.start("/usr/libexec/at-spi-bus-launcher", { "--launch-immediately" });
    ASSERT_TRUE(accessibility.waitForStarted(10'000));
    struct Stop {
        QProcess& process;
        ~Stop()
        {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
        }
    } stop { accessibility };
    session->setEnvironment("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    ASSERT_TRUE(session->startApp());
    ASSERT_TRUE(session->waitForAppWindow("Kivo Vesk")); // the launcher: no tray host here
    const QString missing = QString::fromUtf8("\u0644\u0642\u0637\u0629 \u0627\u0644\u0634\u0627\u0634\u0629.png"); // "screenshot", Arabic
    const QString folder = QString::fromUtf8("\u05e6\u05d9\u05dc\u05d5\u05de\u05d9 \u05de\u05e1\u05da"); // "screenshots", Hebrew
    ASSERT_TRUE(QDir(session->home()).mkdir(folder));
    struct Row {
        QString path;
        std::string sentence;
    };
    const Row rows[] {
        { session->home() + "/" + missing,
            "The file \u201c" + nameInSentence(missing.toStdString()) + "\u201d couldn\u2019t be opened because there is no such file." },
        { session->home() + "/" + folder, "\u201c" + nameInSentence(folder.toStdString()) + "\u201d couldn\u2019t be opened because it\u2019s a folder." },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        const int before = session->appWindows().size();
        QString output;
        EXPECT_EQ(session->run(session->program(), { "open", row.path }, &output), 0) << output.toStdString();
        ASSERT_TRUE(ShellSession::waitUntil([&] { return session->appWindows().size() == before + 1; })) << "no alert";
        QStringList names;
        const bool told = ShellSession::waitUntil([&] {
            test::AccessibleTree tree(session->environment().value("DBUS_SESSION_BUS_ADDRESS"));
            names.clear();
            for (const auto& application : tree.applications())
                shellAccessibleNames(tree, application, 6, names);
            return names.contains(QString::fromStdString(row.sentence));
        }, 10'000);
        EXPECT_TRUE(told) << "the alert says: " << names.join(" | ").toStdString();
        session->run("xdotool", { "key", "--clearmodifiers", "Return" });
        EXPECT_TRUE(ShellSession::waitUntil([&] { return session->appWindows().size() == before; })) << "the alert stayed";
    }
}
