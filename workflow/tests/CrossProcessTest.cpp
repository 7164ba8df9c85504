#include "WorkflowTestSupport.h"

#include "testsupport/TemporaryFolder.h"
#include "workflow/WorkflowChange.h"
#include "workflow/WorkflowNotificationCenter.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <thread>

using namespace kivo;
using namespace kivo::test;

namespace {

// Peers that wait on their standard input until every one of them is started.
// With a meeting point, each released peer also waits there until all of the
// given number have arrived (else it prints "alone"), so they act together.
class Peers {
public:
    Peers() = default;
    Peers(const std::filesystem::path& meetingPoint, int count)
    {
        std::filesystem::create_directories(meetingPoint);
        m_environment.insert("KIVO_PEER_MEETING_POINT", QString::fromStdString(meetingPoint.string()));
        m_environment.insert("KIVO_PEER_MEETING_COUNT", QString::number(count));
    }
    void setEnvironment(const QString& name, const std::filesystem::path& value)
    {
        m_environment.insert(name, QString::fromStdString(value.string()));
    }
    // Waits until the first peer prints this line.
    bool waitForLine(const std::string& line)
    {
        auto& p = *m_processes.front();
        for (;;) {
            while (p.canReadLine())
                if (p.readLine().trimmed().toStdString() == line)
                    return true;
            if (!p.waitForReadyRead(60'000))
                return false;
        }
    }
    void start(const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setProcessEnvironment(m_environment);
        process->start(QString::fromStdString(peerProgram()), arguments);
        ASSERT_TRUE(process->waitForStarted());
        m_processes.push_back(std::move(process));
    }
    // Writes "go" to every peer and waits until each line is really sent:
    // QProcess only sends from its event loop, which nothing here runs.
    void release()
    {
        for (auto& p : m_processes) {
            p->write("go\n");
            while (p->bytesToWrite() > 0)
                ASSERT_TRUE(p->waitForBytesWritten(30'000)) << "a peer did not take its go line";
        }
    }
    std::vector<std::string> outputs()
    {
        std::vector<std::string> lines;
        for (auto& p : m_processes) {
            p->waitForFinished(120'000);
            lines.push_back(p->readAllStandardOutput().trimmed().toStdString());
        }
        return lines;
    }

private:
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

class CrossProcessTest : public testing::Test {
protected:
    std::filesystem::path db() const { return folder / "workflow.sqlite"; }
    QString dbArgument() const { return QString::fromStdString(db().string()); }

    // Starts `processes` peers running `cycles` steps each at once, waits for
    // them, checks that their spans on the boot-time clock overlapped and that
    // every step succeeded in its first attempt.
    void runCyclesTogether(Peers& peers, int processes, int cycles, const std::string& prefix)
    {
        for (int i = 0; i < processes; ++i)
            peers.start({ "cycles", dbArgument(), QString::number(cycles), QString::fromStdString(prefix + std::to_string(i)) });
        peers.release();
        double latestStart = 0;
        double earliestEnd = 1e300;
        for (const auto& line : peers.outputs()) {
            std::istringstream fields(line);
            double started = 0, ended = 0;
            ASSERT_TRUE(fields >> started >> ended) << line;
            latestStart = std::max(latestStart, started);
            earliestEnd = std::min(earliestEnd, ended);
        }
        EXPECT_LT(latestStart, earliestEnd) << "the processes did not run at the same time";

        std::map<std::string, StepRecord> byStep;
        for (auto& record : WorkflowStore(db()).allRecords())
            byStep.emplace(record.key.stepID, record);
        for (int i = 0; i < processes; ++i) {
            for (int n = 0; n < cycles; ++n) {
                const std::string step = prefix + std::to_string(i) + "." + std::to_string(n);
                auto found = byStep.find(step);
                ASSERT_NE(found, byStep.end()) << step;
                EXPECT_EQ(found->second.state, StepState::succeeded) << step;
                EXPECT_EQ(found->second.attempt, 1) << step;
            }
        }
        EXPECT_EQ(byStep.size(), std::size_t(processes * cycles));
    }

    TemporaryFolder folder;
};

TEST_F(CrossProcessTest, ExactlyOneOfSeveralRacingProcessesAcquires)
{
    WorkflowStore(db()).execute("SELECT 1");
    for (int round = 0; round < 3; ++round) {
        auto key = sampleKey("race" + std::to_string(round));
        Peers peers(folder / ("meet" + std::to_string(round)), 6);
        for (int i = 0; i < 6; ++i)
            peers.start({ "claim", QString::fromStdString(db().string()), QString::fromStdString(key.toJson().dump()),
                QString("owner%1").arg(i) });
        peers.release();
        int acquired = 0, attached = 0;
        for (const auto& line : peers.outputs()) {
            acquired += line == "acquired";
            attached += line == "attached";
        }
        EXPECT_EQ(acquired, 1);
        EXPECT_EQ(attached, 5);
    }
}

TEST_F(CrossProcessTest, RacingCoordinatorsRunTheStepOnceAndAllGetItsResult)
{
    WorkflowStore(db()).execute("SELECT 1");
    auto key = sampleKey("once");
    auto log = folder / "ran.log";
    Peers peers(folder / "meet", 4);
    for (int i = 0; i < 4; ++i)
        peers.start({ "run", QString::fromStdString(db().string()), QString::fromStdString(key.toJson().dump()),
            QString::fromStdString(log.string()) });
    peers.release();
    for (const auto& line : peers.outputs())
        EXPECT_EQ(line, "succeeded peer-result");
    std::ifstream stream(log);
    std::string content((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "ran\n");
}

// Four processes run steps at full speed against one file at the same time (their
// spans on the boot-time clock overlap): every step of every process ends
// succeeded in its first attempt, and a waiter here hears their broadcasts.
TEST_F(CrossProcessTest, ProcessesRunningStepsTogetherLoseNoneAndAreHeard)
{
    WorkflowStore(db()).execute("SELECT 1");
    ManualTicker ticker; // never ticks: only broadcasts wake the listener
    WorkflowChange change(ticker);
    ASSERT_TRUE(change.next());
    std::atomic<bool> stop { false };
    std::atomic<int> heard { 0 };
    std::thread listener([&] {
        while (change.next() && !stop)
            ++heard;
    });

    Peers peers(folder / "meet", 4);
    runCyclesTogether(peers, 4, 250, "together");

    // A broadcast already on its way when the peers ended may come late: wait for one.
    for (int i = 0; i < 600 && heard == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(heard.load(), 0);
    stop = true;
    change.yield();
    listener.join();
}

// Processes of one session share a runtime folder, and in it the stamp of the
// family's latest broadcast: each leaves a commit to another's later send. A
// listener in yet another process, with no tick, must still hear of the very
// last commit of all.
TEST_F(CrossProcessTest, ProcessesSharingTheirBroadcastsStillTellAListenerOfTheLastCommit)
{
    WorkflowStore(db()).execute("SELECT 1");
    const auto runtime = folder / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    constexpr int processes = 4;
    constexpr int cycles = 250;
    Peers listener;
    listener.setEnvironment("XDG_RUNTIME_DIR", runtime);
    listener.start({ "listen", dbArgument(), QString::number(processes * cycles) });
    ASSERT_TRUE(listener.waitForLine("listening"));

    Peers peers(folder / "meet", processes);
    peers.setEnvironment("XDG_RUNTIME_DIR", runtime);
    runCyclesTogether(peers, processes, cycles, "shared");
    EXPECT_EQ(listener.outputs()[0], "heard " + std::to_string(processes * cycles));

    // The processes did pace themselves together: the stamp holds a send.
    std::ifstream stamp(runtime / (std::string(WorkflowNotificationCenter::familyPrefix) + ".kivo.workflow") / "sent",
        std::ios::binary);
    std::int64_t sent = 0;
    ASSERT_TRUE(stamp.read(reinterpret_cast<char*>(&sent), sizeof sent));
    EXPECT_NE(sent, 0);
}

TEST_F(CrossProcessTest, AnotherProcessesCommitWakesAWaiterWithoutATick)
{
    WorkflowStore(db()).execute("SELECT 1");
    ManualTicker ticker; // never ticks: only the broadcast can wake the waiter
    WorkflowChange change(ticker);
    ASSERT_TRUE(change.next());
    EXPECT_FALSE(change.hasPending());
    Peers peers;
    peers.start({ "touch", QString::fromStdString(db().string()) });
    peers.release();
    // A broken broadcast would leave next() waiting; end it after a generous while
    // so the failure shows as a failed expectation, not a hung test.
    std::atomic<bool> woken { false };
    std::atomic<bool> guardWoke { false };
    std::thread guard([&] {
        for (int i = 0; i < 600 && !woken; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!woken) {
            guardWoke = true;
            change.yield();
        }
    });
    change.next();
    woken = true;
    guard.join();
    EXPECT_FALSE(guardWoke) << "the waiter was woken by the test's guard, not by the other process's commit";
    EXPECT_EQ(peers.outputs()[0], "touched");
    EXPECT_TRUE(WorkflowNotificationCenter::shared().hasSessionBus() || !WorkflowNotificationCenter::shared().fallbackFile().empty());
}

TEST(WorkflowChangeStream, SignalsCollapseAndEndAtTeardown)
{
    ManualTicker ticker;
    auto change = std::make_unique<WorkflowChange>(ticker);
    EXPECT_TRUE(change->hasPending()); // the first look is free
    ASSERT_TRUE(change->next());
    for (int i = 0; i < 10; ++i) {
        ticker.tick();
        change->yield();
    }
    ASSERT_TRUE(change->next());
    EXPECT_FALSE(change->hasPending());
    WorkflowChange other(ticker);
    other.next();
    ticker.tick();
    EXPECT_TRUE(other.hasPending());
    WorkflowChange::changedCallback(nullptr); // ignored
    change.reset();
    ticker.tick(); // no callback reaches the dropped stream
    EXPECT_TRUE(other.next());
}

TEST(WorkflowChangeStream, CancelledWaitEnds)
{
    ManualTicker ticker;
    WorkflowChange change(ticker);
    change.next();
    CancellationToken token;
    token.cancel();
    change.yield();
    EXPECT_FALSE(change.next(token));
}

}
