#pragma once

#include "workflow/HeartbeatSchedule.h"
#include "workflow/StepRecord.h"
#include "workflow/TaskCancellation.h"
#include "workflow/WorkflowLoopThreads.h"
#include "workflow/WorkflowStore.h"
#include "workflow/WorkflowTicker.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kivo {

// How a step whose earlier attempt was interrupted is treated.
struct StepRecovery {
    enum class Kind { r2, filebin, retryable };
    using Reconcile = std::function<std::optional<StepResult>(const CancellationToken&)>;
    // For a step that cannot be confirmed: whether an error proves that
    // nothing was stored (the service answered with a refusal), so the step
    // ends failed rather than with an unknown outcome.
    using DefiniteFailure = std::function<bool(std::exception_ptr)>;
    Kind kind = Kind::retryable;
    Reconcile reconcile;
    DefiniteFailure definiteFailure;
    static StepRecovery r2(Reconcile reconcile) { return { Kind::r2, std::move(reconcile), {} }; }
    static StepRecovery filebin(Reconcile reconcile, DefiniteFailure definiteFailure = {})
    {
        return { Kind::filebin, std::move(reconcile), std::move(definiteFailure) };
    }
    static StepRecovery retryable() { return { Kind::retryable, {}, {} }; }
};

// Runs one workflow step so that, across every process sharing the store, it
// runs at most once at a time and a finished step is not run again without need.
// Claims and the decisions on them run one at a time, serialised by the
// coordinator; the heartbeat and lease renewal run beside the operation (every
// run's heartbeat on one kept thread, the input lease on a kept loop thread).
class WorkflowCoordinator {
public:
    using RenewHeartbeat = std::function<void()>;
    using Verify = std::function<bool(const StepRecord&)>;
    using Operation = std::function<StepResult(const RenewHeartbeat&, const CancellationToken&)>;

    struct Interleaving {
        std::function<void()> beforeInputAccess;
        std::function<void(const Claim&)> afterClaim;
        std::function<void()> afterCommit;
        std::function<void()> referenceRenewalWait;
    };

    static constexpr std::chrono::seconds renewalInterval { 15 };

    WorkflowCoordinator(std::shared_ptr<WorkflowStore> store, std::string owner,
        WorkflowSleeper& sleeper = WorkflowSleeper::system(), WorkflowTicker& ticker = WorkflowTicker::shared());
    ~WorkflowCoordinator();

    StepRecord execute(const StepKey& key, const std::optional<std::filesystem::path>& input, const StepRecovery& recovery,
        const Verify& verify, const Operation& operation, TaskCancellation& task);
    StepRecord claimAndRun(const StepKey& key, const std::optional<std::filesystem::path>& input,
        const StepRecovery& recovery, const Verify& verify, const Operation& operation, TaskCancellation& task);
    std::optional<StepRecord> currentRecord(const StepKey& key);

    // Runs job as the coordinator's serial work: one job at a time, on the calling
    // thread (a job may call in again). Every caller waits for its job's answer, so
    // handing the job to a thread of its own would only add two thread switches.
    template<class Job>
    auto onExecutor(Job&& job) -> decltype(job());

    const std::shared_ptr<WorkflowStore>& store() const { return m_store; }
    const std::string& owner() const { return m_owner; }
    Interleaving interleaving;

private:
    struct Run;
    struct ClaimAnswer;
    ClaimAnswer claimOnExecutor(const StepKey& key, const std::string& attemptOwner);
    std::optional<StepRecord> runAcquired(Run& run, const std::string& attemptOwner, ClaimAnswer& answer);
    [[noreturn]] void failAcquired(Run& run, const std::string& attemptOwner, std::exception_ptr error);
    void verifyInputUnchanged(const Run& run) const;

    std::shared_ptr<WorkflowStore> m_store;
    std::string m_owner;
    WorkflowSleeper& m_sleeper;
    WorkflowTicker& m_ticker;
    std::recursive_mutex m_serial;
    // Declared after the serialising lock, so the loops end before it goes.
    WorkflowLoopThreads m_loopThreads;
    HeartbeatSchedule m_heartbeats;
};

bool isCancellation(std::exception_ptr error);

template<class Job>
auto WorkflowCoordinator::onExecutor(Job&& job) -> decltype(job())
{
    std::lock_guard guard(m_serial);
    return job();
}

}
