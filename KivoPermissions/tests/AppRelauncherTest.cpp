/*
 * Checks the relaunch from the request to quit up to the new instance, at two levels. The first
 * tests drive AppRelauncher with counting callbacks and finish launches by hand, which makes its
 * states visible one at a time. The last one starts a real child process on a private session bus,
 * to show who owns the bus name afterwards. The install location rules are tested in between.
 */
#include "KivoPermissions/AppInstallLocation.h"
#include "KivoPermissions/AppRelauncher.h"
#include "Platform/MainThread.h"
#include "PrivateSessionBus.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusReply>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

using namespace kivo;

namespace {

struct RelaunchCounts {
    int terminations = 0;
    int launches = 0;
    // Completions of launches that are still under way; a test calls one to decide how that launch
    // ends.
    std::vector<AppRelauncher::LaunchCompletion> pending;
};

AppRelauncher countingRelauncher(RelaunchCounts& counts)
{
    // Both ways of launching add to the same counter, but only the one with a completion leaves an
    // entry in pending. The counts are captured by reference, so they must outlive the relauncher.
    return AppRelauncher([&counts] { ++counts.terminations; }, [&counts] { ++counts.launches; },
        [&counts](AppRelauncher::LaunchCompletion completion) {
            ++counts.launches;
            counts.pending.push_back(std::move(completion));
        });
}

}

TEST(AppRelauncher, RequestAsksToQuitOnceAndCancelReturnsToIdle)
{
    RelaunchCounts counts;
    auto relauncher = countingRelauncher(counts);
    relauncher.requestRelaunch();
    // A second request while one is pending does not ask to quit again. After the cancel a new
    // request does, which brings the count to 2.
    relauncher.requestRelaunch();
    EXPECT_EQ(counts.terminations, 1);
    relauncher.cancelPendingRelaunch();
    EXPECT_EQ(relauncher.state(), AppRelauncher::State::idle);
    relauncher.requestRelaunch();
    EXPECT_EQ(counts.terminations, 2);
    relauncher.relaunchIfRequested();
    // Launched is reached without a completion: this path does not wait for an answer.
    EXPECT_EQ(relauncher.state(), AppRelauncher::State::launched);
    EXPECT_EQ(counts.launches, 1);
}

TEST(AppRelauncher, PerformWithoutRequestAnswersTrueAndStartsNothing)
{
    RelaunchCounts counts;
    auto relauncher = countingRelauncher(counts);
    std::optional<bool> answer;
    relauncher.performPendingRelaunch([&](bool ok) { answer = ok; });
    // The answer is there without draining the main thread, so with nothing pending the callback
    // runs before the call returns.
    EXPECT_EQ(answer, true);
    EXPECT_EQ(counts.launches, 0);
}

TEST(AppRelauncher, ConcurrentPerformsShareOneLaunch)
{
    RelaunchCounts counts;
    int released = 0, reclaimed = 0;
    auto relauncher = countingRelauncher(counts);
    // The first function gives the name up, the second takes it back.
    relauncher.setBusName({ [&] { ++released; }, [&] { ++reclaimed; } });
    relauncher.requestRelaunch();
    std::vector<bool> answers;
    relauncher.performPendingRelaunch([&](bool ok) { answers.push_back(ok); });
    // The second call joins the launch under way: there is one pending completion, yet both
    // callers get an answer.
    relauncher.performPendingRelaunch([&](bool ok) { answers.push_back(ok); });
    EXPECT_EQ(relauncher.state(), AppRelauncher::State::preparing);
    ASSERT_EQ(counts.pending.size(), 1u);
    EXPECT_EQ(released, 1) << "the bus name is given up before the new instance starts";
    // No error text means the launch succeeded; a string means it failed. The answers are looked
    // at after the main thread's queue has been drained.
    counts.pending[0](std::nullopt);
    MainThread::drainForTesting();
    EXPECT_EQ(answers, (std::vector<bool> { true, true }));
    EXPECT_EQ(relauncher.state(), AppRelauncher::State::launched);
    EXPECT_EQ(reclaimed, 0);
}

TEST(AppRelauncher, AFailedLaunchKeepsTheAppRunningWithItsName)
{
    RelaunchCounts counts;
    int reclaimed = 0;
    auto relauncher = countingRelauncher(counts);
    relauncher.setBusName({ [] {}, [&] { ++reclaimed; } });
    relauncher.requestRelaunch();
    std::optional<bool> answer;
    relauncher.performPendingRelaunch([&](bool ok) { answer = ok; });
    counts.pending[0](std::string("No such file"));
    MainThread::drainForTesting();
    EXPECT_EQ(answer, false);
    EXPECT_EQ(relauncher.state(), AppRelauncher::State::idle);
    // After the failure the name is taken back and the state is idle again, so the next request
    // asks to quit a second time.
    EXPECT_EQ(reclaimed, 1);
    relauncher.requestRelaunch();
    EXPECT_EQ(counts.terminations, 2);
}

TEST(AppInstallLocation, ReadOnlyVolumesAndAppImages)
{
    EXPECT_EQ(AppInstallLocations::classify(false, false), AppInstallLocation::normal);
    EXPECT_EQ(AppInstallLocations::classify(false, true), AppInstallLocation::readOnlyVolume);
    // The first argument outranks the second: with both set the result is translocated, not
    // readOnlyVolume.
    EXPECT_EQ(AppInstallLocations::classify(true, true), AppInstallLocation::translocated);
    test::TemporaryFolder folder;
    EXPECT_EQ(AppInstallLocations::forPath(folder.path()), AppInstallLocation::normal);
    EXPECT_EQ(AppInstallLocations::forPath(folder / "missing"), AppInstallLocation::normal);
    // The variable alone changes the answer for a folder that was normal a moment ago. It belongs
    // to the whole process, so it is removed again before other tests run.
    qputenv("APPIMAGE", "/home/u/Kivo.AppImage");
    EXPECT_EQ(AppInstallLocations::forPath(folder.path()), AppInstallLocation::translocated);
    EXPECT_EQ(AppInstallLocations::applicationPath(), "/home/u/Kivo.AppImage");
    qunsetenv("APPIMAGE");
}

namespace {

// A new instance: takes the bus name without queueing, writes its pid and the
// request's answer (1 primary owner, 3 exists), then waits to be stopped.
const char* relaunchChildScript = R"(
import dbus, os, sys, time
bus = dbus.bus.BusConnection(sys.argv[1])
answer = bus.request_name(sys.argv[2], dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
with open(sys.argv[3] + '.tmp', 'w') as f:
    f.write('%d %d' % (os.getpid(), answer))
os.rename(sys.argv[3] + '.tmp', sys.argv[3])
time.sleep(60)
)";

struct RelaunchChild {
    int pid = 0;
    int answer = 0;
};

// Looks up to 100 times, 100 ms apart, so about ten seconds. The script renames its finished
// report into place, so a half-written one is never read. Waiting through qWait keeps the event
// loop going.
std::optional<RelaunchChild> waitForChild(const std::filesystem::path& report)
{
    for (int i = 0; i < 100; ++i) {
        std::ifstream file(report);
        RelaunchChild child;
        if (file >> child.pid >> child.answer)
            return child;
        QTest::qWait(100);
    }
    return std::nullopt;
}

// Plays the running app: owns the name, relaunches into the script, and returns what the script
// reported. The report file must differ between calls, or an old report would be read as the new
// child's.
std::optional<RelaunchChild> relaunchOnBus(const test::PrivateSessionBus& bus, bool releaseFirst, QDBusConnection& app,
    const std::filesystem::path& report)
{
    const QString name = QStringLiteral("dev.kivo.RelaunchProbe");
    EXPECT_TRUE(app.registerService(name));
    const auto script = report.parent_path() / "child.py";
    std::ofstream(script) << relaunchChildScript;
    AppRelauncher relauncher([] {}, [] {},
        [&](AppRelauncher::LaunchCompletion completion) {
            completion(AppRelauncher::startDetached(
                test::PrivateSessionBus::python.toStdString(), { script.string(), bus.address().toStdString(), name.toStdString(), report.string() }));
        });
    // Without this step the relauncher knows of no name to give up, and the app keeps it while the
    // child asks for it.
    if (releaseFirst)
        relauncher.setBusName({ [&] { app.unregisterService(name); }, [&] { app.registerService(name); } });
    relauncher.requestRelaunch();
    std::optional<bool> answer;
    relauncher.performPendingRelaunch([&](bool ok) { answer = ok; });
    // Waits about one second at most (50 times 20 ms) and stops as soon as the answer is in.
    for (int i = 0; i < 50 && !answer; ++i)
        QTest::qWait(20);
    // This only says that the process started. Whether it got the name is in its report, and the
    // two can differ: in the held case the launch succeeds and the child still finds the name
    // taken.
    EXPECT_EQ(answer, true);
    return waitForChild(report);
}

}

TEST(AppRelauncher, TheNewInstanceOwnsTheBusNameAlone)
{
    const bool havePeers = test::programIsAvailable("dbus-daemon")
        && test::runHelperProcess(test::PrivateSessionBus::python, { "-c", "import dbus" }).succeeded;
    SKIP_OR_FAIL_WITHOUT_PEER(havePeers, "dbus-daemon and python3-dbus");
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    test::TemporaryFolder folder;
    const QString name = QStringLiteral("dev.kivo.RelaunchProbe");

    // Without giving the name up first, the new instance finds it taken.
    {
        // Each half uses its own connection, and this one is closed at the end, so nothing of the
        // first half holds the name in the second.
        QDBusConnection app = bus.connect("kivo-relaunch-app-1");
        const auto child = relaunchOnBus(bus, false, app, folder / "held.txt");
        ASSERT_TRUE(child);
        EXPECT_EQ(child->answer, 3);
        ::kill(child->pid, SIGTERM);
        app.unregisterService(name);
        QDBusConnection::disconnectFromBus("kivo-relaunch-app-1");
    }
    QDBusConnection app = bus.connect("kivo-relaunch-app-2");
    const auto child = relaunchOnBus(bus, true, app, folder / "released.txt");
    ASSERT_TRUE(child);
    EXPECT_EQ(child->answer, 1);
    // The list includes the primary owner, so a size of 1 means that nobody is waiting behind it.
    // An app still in the queue would show up as a second entry.
    const QDBusReply<QStringList> queued = app.interface()->call("ListQueuedOwners", name);
    ASSERT_TRUE(queued.isValid());
    ASSERT_EQ(queued.value().size(), 1) << "exactly one process owns the name";
    // The owner is known by its unique connection name; the bus turns that into a process id,
    // which must be the one the child wrote down.
    const QDBusReply<uint> owner = app.interface()->call("GetConnectionUnixProcessID", queued.value().front());
    EXPECT_EQ(int(owner.value()), child->pid);
    EXPECT_FALSE(app.interface()->registeredServiceNames().value().contains(name) && queued.value().front() == app.baseService());
    ::kill(child->pid, SIGTERM);
}
