// The shortcuts' sender (kivo-vesk-send) as the desktop runs it: a process of
// its own on a private session bus, against the app's real single-instance
// receiver in this process, and against a stand-in for the full program when
// no app runs; and the full program started on a console, with no display.

#include "KivoVeskApp/Shell/VeskSingleInstance.h"
#include "PrivateSessionBus.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace kivo;

namespace veskActionSenderTestLocal {

const QString senderTestProgram = QStringLiteral(KIVO_SENDER_PROGRAM);

struct SenderRun {
    int exitCode = -1;
    QString output;
    QString errors;
};

// Runs the sender with the event loop going: the receiver answers its call
// from this very thread.
SenderRun runSender(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess sender;
    sender.setProcessEnvironment(environment);
    sender.start(program, arguments);
    SenderRun run;
    if (!sender.waitForStarted(10'000))
        return run;
    if (!test::waitWithEvents([&] { return sender.state() == QProcess::NotRunning; }, 60'000)) {
        sender.kill();
        sender.waitForFinished(5000);
        return run;
    }
    run.exitCode = sender.exitStatus() == QProcess::NormalExit ? sender.exitCode() : -1;
    run.output = QString::fromUtf8(sender.readAllStandardOutput());
    run.errors = QString::fromUtf8(sender.readAllStandardError());
    return run;
}

// The app's side: the real single-instance object owning the app's name on
// the private bus, with what reached it. Each has a connection of its own
// (Qt hands out an existing connection of the same name, whose bus may be gone).
class SenderReceiver {
public:
    explicit SenderReceiver(const test::PrivateSessionBus& bus)
        : m_connectionName(QStringLiteral("kivo-sender-test-app-%1").arg(++s_connections))
        , m_instance(std::make_unique<VeskSingleInstance>(bus.connect(m_connectionName)))
    {
        QObject::connect(m_instance.get(), &VeskSingleInstance::actionRequested, [this](const QString& action) { actions << action; });
        QObject::connect(m_instance.get(), &VeskSingleInstance::activationTokenReceived,
            [this](const QString& token) { tokens << token; });
    }
    ~SenderReceiver()
    {
        m_instance.reset();
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
    VeskSingleInstance::Claim claim() { return m_instance->claim(); }

    QStringList actions;
    QStringList tokens;

private:
    static inline int s_connections = 0;
    QString m_connectionName;
    std::unique_ptr<VeskSingleInstance> m_instance;
};

// A stand-in for the full program beside a copy of the sender: it writes the
// arguments it was started with and the launch token it saw.
class SenderBesideStandIn {
public:
    SenderBesideStandIn()
    {
        std::filesystem::copy_file(senderTestProgram.toStdString(), m_folder / "kivo-vesk-send");
        m_folder.write("kivo-vesk", "#!/bin/sh\nprintf '%s|' \"$@\" \"token=$XDG_ACTIVATION_TOKEN\" > \"$0.started\"\n");
        std::filesystem::permissions(m_folder / "kivo-vesk", std::filesystem::perms::owner_all);
    }
    QString sender() const { return QString::fromStdString((m_folder / "kivo-vesk-send").string()); }
    bool started() const { return std::filesystem::exists(m_folder / "kivo-vesk.started"); }
    std::string startedWith() const { return m_folder.read("kivo-vesk.started"); }
    void removeFullProgram() const { std::filesystem::remove(m_folder / "kivo-vesk"); }

private:
    test::TemporaryFolder m_folder;
};

QProcessEnvironment senderEnvironment(const test::PrivateSessionBus& bus, const QString& token)
{
    QProcessEnvironment environment = bus.environment();
    environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    if (token.isEmpty())
        environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    else
        environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
    return environment;
}

// A private session bus with the app's single-instance receiver on it.
class VeskActionSenderToTheApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(bus.isRunning(), "dbus-daemon");
        receiver = std::make_unique<SenderReceiver>(bus);
        ASSERT_EQ(receiver->claim(), VeskSingleInstance::Claim::owner);
    }

    test::PrivateSessionBus bus;
    std::unique_ptr<SenderReceiver> receiver;
};

}
using namespace veskActionSenderTestLocal;

TEST_F(VeskActionSenderToTheApp, HandsEachVerbAndItsActivationTokenToTheRunningApp)
{
    SenderReceiver& app = *receiver;

    struct Case {
        QStringList arguments;
        QString action;
        QString token;
    };
    const Case cases[] = {
        { { "capture", "area" }, "capture-area", "token-area" },
        { { "capture" }, "capture-area", "token-default" },
        { { "capture", "window" }, "capture-window", "token-window" },
        { { "capture", "scrolling" }, "capture-scrolling", {} },
        { { "record" }, "record", "token-record" },
        { { "stop" }, "stop", {} },
        { { "settings" }, "settings", "token-settings" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        app.actions.clear();
        app.tokens.clear();
        const SenderRun run = runSender(senderTestProgram, c.arguments, senderEnvironment(bus, c.token));
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(app.actions, QStringList { c.action });
        EXPECT_EQ(app.tokens, c.token.isEmpty() ? QStringList() : QStringList { c.token });
    }
}

// The full program's second start and the sender hand the same request on.
TEST_F(VeskActionSenderToTheApp, TheFullProgramsSecondStartSendsTheSameRequest)
{
    SenderReceiver& app = *receiver;
    const QString fullProgram = QStringLiteral(KIVO_FULL_PROGRAM);
    for (const QString& program : { senderTestProgram, fullProgram }) {
        SCOPED_TRACE(program.toStdString());
        app.actions.clear();
        app.tokens.clear();
        QProcessEnvironment environment = senderEnvironment(bus, QStringLiteral("token-of-the-key-press"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const SenderRun run = runSender(program, { "capture", "window" }, environment);
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(app.actions, QStringList { "capture-window" });
        EXPECT_EQ(app.tokens, QStringList { "token-of-the-key-press" });
    }
}

// With no app on the bus, or no bus at all, the sender becomes the full
// program beside it with the same arguments and launch token; with that
// program missing it says so.
TEST(VeskActionSender, WithNoAppRunningItBecomesTheFullProgramBesideIt)
{
    test::PrivateSessionBus bus;
    SKIP_OR_FAIL_WITHOUT_PEER(bus.isRunning(), "dbus-daemon");
    struct Case {
        const char* what;
        QString busAddress;
    };
    test::TemporaryFolder nowhere;
    const Case cases[] = {
        { "a bus without the app", bus.address() },
        { "no bus", QStringLiteral("unix:path=") + QString::fromStdString((nowhere / "no-bus").string()) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SenderBesideStandIn folder;
        QProcessEnvironment environment = senderEnvironment(bus, QStringLiteral("token-first-start"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), c.busAddress);
        const SenderRun run = runSender(folder.sender(), { "capture", "fullscreen" }, environment);
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        ASSERT_TRUE(folder.started());
        EXPECT_EQ(folder.startedWith(), "capture|fullscreen|token=token-first-start|");
    }

    SenderBesideStandIn alone;
    alone.removeFullProgram();
    const SenderRun run = runSender(alone.sender(), { "record" }, senderEnvironment(bus, {}));
    EXPECT_EQ(run.exitCode, 127);
    EXPECT_TRUE(run.errors.contains("could not start") && run.errors.contains("kivo-vesk")) << run.errors.toStdString();
}

// A verb it does not send is refused with a clear message: nothing reaches
// the app and no program is started.
TEST_F(VeskActionSenderToTheApp, ABadVerbGetsAClearErrorAndReachesNothing)
{
    SenderReceiver& app = *receiver;
    struct Case {
        QStringList arguments;
        const char* message;
    };
    const Case cases[] = {
        { { "capture", "banana" }, "capture takes one mode: area, window, fullscreen or scrolling" },
        { { "capture", "area", "now" }, "capture takes one mode" },
        { { "record", "now" }, "record takes no arguments" },
        { { "frobnicate" }, "'frobnicate' is not a verb it sends" },
        { { "open", "/tmp/x.png" }, "'open' is not a verb it sends" },
        { {}, "Usage: kivo-vesk-send VERB" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        SenderBesideStandIn folder;
        const SenderRun run = runSender(folder.sender(), c.arguments, senderEnvironment(bus, QStringLiteral("token")));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.message))) << run.errors.toStdString();
        EXPECT_FALSE(folder.started());
    }
    EXPECT_TRUE(app.actions.isEmpty());
}

namespace veskActionSenderTestLocal {

// A console's environment: no display of any kind, and no platform chosen by hand.
QProcessEnvironment withoutDisplay(QProcessEnvironment environment)
{
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE" })
        environment.remove(QString::fromLatin1(name));
    return environment;
}

}

// Started on a console, the full program does what needs no window, hands a
// request to the app running in the desktop session, and says in its own
// words that it needs a graphical session instead of the toolkit's abort.
TEST_F(VeskActionSenderToTheApp, WithoutADisplayTheFullProgramAnswersAndHandsRequestsOn)
{
    SenderReceiver& app = *receiver;
    const QProcessEnvironment console = withoutDisplay(senderEnvironment(bus, {}));
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* output; // on standard output
        QStringList actions; // what the running app was asked
    };
    const Case cases[] = {
        { { "--help" }, 0, "Usage: kivo-vesk", {} },
        { { "--version" }, 0, "Kivo Vesk", {} },
        { { "capture", "window" }, 0, "", { "capture-window" } },
        { { "settings" }, 0, "", { "settings" } },
        { { "stop" }, 0, "", { "stop" } },
        { { "quit" }, 0, "", { "quit" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        app.actions.clear();
        const SenderRun run = runSender(QStringLiteral(KIVO_FULL_PROGRAM), c.arguments, console);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors.toStdString();
        EXPECT_TRUE(run.output.contains(QString::fromUtf8(c.output))) << run.output.toStdString();
        EXPECT_FALSE(run.errors.contains("platform plugin")) << run.errors.toStdString();
        EXPECT_EQ(app.actions, c.actions);
    }
}

TEST(VeskActionSender, WithoutADisplayOrARunningAppTheFullProgramSaysWhatItNeeds)
{
    test::PrivateSessionBus bus;
    SKIP_OR_FAIL_WITHOUT_PEER(bus.isRunning(), "dbus-daemon");
    const QProcessEnvironment console = withoutDisplay(senderEnvironment(bus, {}));
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* said;
    };
    const Case cases[] = {
        { {}, 1, "Kivo Vesk needs a graphical session" },
        { { "capture", "area" }, 1, "Kivo Vesk needs a graphical session" },
        { { "quit" }, 0, "Kivo Vesk is not running." },
        { { "capture", "banana" }, 2, "capture takes one mode" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const SenderRun run = runSender(QStringLiteral(KIVO_FULL_PROGRAM), c.arguments, console);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.said))) << run.errors.toStdString();
        EXPECT_FALSE(run.errors.contains("platform plugin")) << run.errors.toStdString();
    }
}
