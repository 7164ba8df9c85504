// A second process of the family for the cross-process tests: it opens the same
// store and claims, runs or commits as told, then prints what happened.
//
//   WorkflowPeer claim DB KEYJSON OWNER      -> attached | completed | acquired
//   WorkflowPeer run DB KEYJSON LOG          -> runs the step through a coordinator,
//                                               appending "ran" to LOG when it runs
//   WorkflowPeer touch DB                    -> one write that changes a row
//   WorkflowPeer cycles DB COUNT PREFIX      -> COUNT claim-run-complete cycles; prints the
//                                               boot-time clock's seconds at the first
//                                               claim and after the last commit
//   WorkflowPeer listen DB COUNT             -> prints "listening" once it listens to the
//                                               change broadcast (it waits for no line), then
//                                               re-reads the store at each broadcast (there is
//                                               no tick) until COUNT steps have succeeded:
//                                               "heard N", or after 90 s "deaf N"
// Every other command first waits for one line on standard input, so that a test can
// release several peers at once. With KIVO_PEER_MEETING_POINT (a folder) and
// KIVO_PEER_MEETING_COUNT set, a released peer then marks its arrival there and
// waits until that many peers have arrived, so they are all running at once;
// one left alone for 60 s prints "alone" and exits.
#include "workflow/WorkflowChange.h"
#include "workflow/WorkflowCoordinator.h"
#include "workflow/WorkflowStore.h"

#include "PeerMeeting.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

using namespace kivo;

namespace {

class SilentTicker final : public WorkflowTicker {
public:
    Subscription subscribe(std::function<void()>) override { return 1; }
    void unsubscribe(Subscription) override { }
};

int listenForSteps(WorkflowStore& store, int count)
{
    SilentTicker ticker; // only the broadcast may wake this listener
    WorkflowChange change(ticker);
    change.next();
    std::cout << "listening" << std::endl;
    std::atomic<bool> done { false };
    std::atomic<bool> gaveUp { false };
    std::thread guard([&] {
        for (int i = 0; i < 900 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done) {
            gaveUp = true;
            change.yield();
        }
    });
    int seen = 0;
    while (change.next() && !gaveUp) {
        std::lock_guard lock(store.lock());
        seen = std::stoi(store.execute("SELECT count(*) FROM steps WHERE json_extract(record,'$.state')='succeeded'")[0][0]);
        if (seen >= count)
            break;
    }
    done = true;
    guard.join();
    if (seen >= count)
        std::cout << "heard " << seen << std::endl;
    else
        std::cout << "deaf " << seen << std::endl;
    return 0;
}

}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 3)
        return 2;
    std::string command = argv[1];
    auto store = std::make_shared<WorkflowStore>(argv[2]);
    if (command == "listen" && argc > 3)
        return listenForSteps(*store, std::stoi(argv[3]));
    std::string gate;
    std::getline(std::cin, gate);
    if (!meetTheOtherPeers()) {
        std::cout << "alone" << std::endl;
        return 3;
    }
    try {
        if (command == "claim") {
            auto key = StepKey::fromJson(nlohmann::json::parse(argv[3]));
            auto claim = store->claim(key, argv[4]);
            const char* names[] = { "attached", "completed", "acquired" };
            std::cout << names[int(claim.kind)] << std::endl;
        } else if (command == "run") {
            auto key = StepKey::fromJson(nlohmann::json::parse(argv[3]));
            std::string log = argv[4];
            WorkflowCoordinator coordinator(store, "peer." + std::to_string(::getpid()));
            TaskCancellation task;
            auto record = coordinator.execute(
                key, std::nullopt, StepRecovery::retryable(), [](const StepRecord&) { return true; },
                [&](const WorkflowCoordinator::RenewHeartbeat&, const CancellationToken&) {
                    int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
                    (void)::write(fd, "ran\n", 4);
                    ::close(fd);
                    StepResult result;
                    result.remoteKey = "peer-result";
                    return result;
                },
                task);
            std::cout << stepStateText(record.state) << " " << record.result.value_or(StepResult {}).remoteKey.value_or("")
                      << std::endl;
        } else if (command == "touch") {
            store->registerUse({ "peer-touch" }, "peer");
            std::cout << "touched" << std::endl;
        } else if (command == "cycles") {
            int count = std::stoi(argv[3]);
            std::string prefix = argv[4];
            WorkflowCoordinator coordinator(store, prefix);
            TaskCancellation task;
            const double started = store->uptime();
            for (int i = 0; i < count; ++i) {
                StepKey key { "6F1C3E2A-9B4D-4C1E-8A2B-3D4E5F607182", prefix + "." + std::to_string(i), "bench", 1, "x", "y",
                    std::nullopt, 1 };
                coordinator.execute(
                    key, std::nullopt, StepRecovery::retryable(), [](const StepRecord&) { return true; },
                    [](const WorkflowCoordinator::RenewHeartbeat&, const CancellationToken&) { return StepResult {}; }, task);
            }
            std::cout.precision(17);
            std::cout << started << " " << store->uptime() << std::endl;
        } else {
            return 2;
        }
    } catch (const std::exception& error) {
        std::cout << "error " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
