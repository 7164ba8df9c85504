// Workflow store figures: claim-run-complete cycles per second in one process
// and in four processes sharing one store, and the latency from a commit in one
// process to the change notification in another. Goals: 2,000 cycles/s, 50 ms.
//
//   WorkflowBenchmark [cycles]
#include "workflow/WorkflowChange.h"
#include "workflow/WorkflowCoordinator.h"
#include "workflow/WorkflowNotificationCenter.h"
#include "workflow/WorkflowStore.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace kivo;
using Clock = std::chrono::steady_clock;

namespace {

// Times the workflow store by running this same executable again as child processes on one
// temporary database. The parent commands the children by lines on their standard input and reads
// their answers from standard output; main turns to child() before doing anything else when
// started with --child. Throughput comes from cycles(), run first in the parent and then in four
// children, and latency from a single writer child that commits once for each "go" while the
// parent waits on a WorkflowChange.
class SilentTicker final : public WorkflowTicker {
public:
    Subscription subscribe(std::function<void()>) override { return 1; }
    void unsubscribe(Subscription) override { }
};

// Returns the seconds taken, with the opening of the store left out. The prefix keeps step names
// apart, "solo.0" against "peer2.0", so no process meets a step that another has already run.
double cycles(const std::string& db, int count, const std::string& prefix)
{
    auto store = std::make_shared<WorkflowStore>(db);
    WorkflowCoordinator coordinator(store, prefix);
    TaskCancellation task;
    auto started = Clock::now();
    for (int i = 0; i < count; ++i) {
        StepKey key { "6F1C3E2A-9B4D-4C1E-8A2B-3D4E5F607182", prefix + "." + std::to_string(i), "bench", 1, "input", "options",
            std::nullopt, 1 };
        // The step's work returns an empty result at once, so the time measured is that of the
        // coordinator and the store.
        coordinator.execute(
            key, std::nullopt, StepRecovery::retryable(), [](const StepRecord&) { return true; },
            [](const WorkflowCoordinator::RenewHeartbeat&, const CancellationToken&) { return StepResult {}; }, task);
    }
    return std::chrono::duration<double>(Clock::now() - started).count();
}

std::int64_t monotonicNanoseconds()
{
    // The steady clock counts from one origin for the whole machine on Linux, which is what lets
    // the parent subtract a child's reading from its own.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

int child(int argc, char** argv)
{
    std::string mode = argv[2], db = argv[3];
    std::string line;
    if (mode == "cycles") {
        // Loaded and linked: the parent starts its clock only once all say so.
        std::cout << "ready" << std::endl;
        // Blocks until the parent writes a line; what the line says is not looked at.
        std::getline(std::cin, line);
        std::cout << cycles(db, std::stoi(argv[4]), argv[5]) << std::endl;
        return 0;
    }
    // "commits": one write per line read; prints the moment just before each commit.
    WorkflowStore store(db);
    int n = 0;
    // Any line other than "go", or the end of input, ends the loop and the process.
    while (std::getline(std::cin, line) && line == "go") {
        auto before = monotonicNanoseconds();
        store.registerUse({ "latency" + std::to_string(n++) }, "bench");
        // Printed after the commit though read before it; endl flushes, or the parent would wait
        // on a line still in the buffer.
        std::cout << before << std::endl;
    }
    return 0;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::size_t(p * double(values.size() - 1))];
}

}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc > 2 && std::string(argv[1]) == "--child")
        return child(argc, argv);
    int count = argc > 1 ? std::stoi(argv[1]) : 2000;
    QTemporaryDir folder;
    std::string db = folder.filePath("workflow.sqlite").toStdString();
    WorkflowStore(db).execute("SELECT 1");
    std::cout << "Workflow store benchmark (" << count << " cycles per process)\n";
    std::cout << "change broadcast: " << (WorkflowNotificationCenter::shared().hasSessionBus() ? "session bus" : "file watch only")
              << "\n";

    double one = cycles(db, count, "solo");
    std::cout << "one process:   " << int(count / one) << " claim-run-complete cycles/s (goal 2000)\n";

    std::vector<std::unique_ptr<QProcess>> peers;
    for (int i = 0; i < 4; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
            { "--child", "cycles", QString::fromStdString(db), QString::number(count), QString("peer%1").arg(i) });
        p->waitForStarted();
        peers.push_back(std::move(p));
    }
    // A process's start (loading and linking its libraries) is no part of a cycle.
    for (auto& p : peers) {
        // No event loop runs here, so the waitFor calls are what move the pipe's data. This one
        // ends at the "ready" line, on failure or after 60 seconds without output.
        while (!p->canReadLine() && p->waitForReadyRead(60'000)) { }
        p->readLine();
    }
    auto started = Clock::now();
    for (auto& p : peers)
        p->write("go\n");
    for (auto& p : peers)
        p->waitForFinished(600'000);
    // Covers the opening of the store in each child and its exit, which the one-process figure
    // leaves out.
    double four = std::chrono::duration<double>(Clock::now() - started).count();
    // The seconds each child printed are dropped; the figure rests on the parent's clock. With
    // 2000 cycles and 4 seconds it is 2000 together and 500 per process.
    for (auto& p : peers)
        p->readAllStandardOutput();
    std::cout << "four processes: " << int(4 * count / four) << " cycles/s together, "
              << int(count / four) << " per process (goal 2000 together)\n";

    SilentTicker ticker; // only the broadcast may wake the waiter
    WorkflowChange change(ticker);
    // Called before the writer exists, so its return cannot be taken for one of the writer's
    // commits.
    change.next();
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QCoreApplication::applicationFilePath(), { "--child", "commits", QString::fromStdString(db) });
    writer.waitForStarted();
    std::vector<double> latencies;
    for (int i = 0; i < 200; ++i) {
        writer.write("go\n");
        writer.waitForBytesWritten();
        change.next();
        // Read before the writer's line is fetched, so the pipe adds nothing to the latency.
        auto woke = monotonicNanoseconds();
        while (!writer.canReadLine())
            writer.waitForReadyRead(10'000);
        auto before = std::stoll(writer.readLine().trimmed().toStdString());
        // The span includes the commit itself, as the writer reads its clock first: 3,500,000 ns
        // becomes 3.5 ms.
        latencies.push_back(double(woke - before) / 1e6);
        // Drain a second broadcast of the same commit (bus and file watch both carry it).
        while (change.hasPending())
            change.next();
    }
    writer.write("stop\n");
    writer.closeWriteChannel();
    writer.waitForFinished(10'000);
    std::cout << "commit to notification across processes: median " << percentile(latencies, 0.5) << " ms, p95 "
              << percentile(latencies, 0.95) << " ms, max " << percentile(latencies, 1.0) << " ms (goal under 50 ms)\n";
    return 0;
}
