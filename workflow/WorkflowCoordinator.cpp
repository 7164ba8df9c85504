/*
 * Carries one step from claim to final record, with the store deciding who may run it. execute()
 * holds a renewed use of the input file around claimAndRun(), which claims again on each change
 * signal until it has a record to return. An acquired claim goes to runAcquired(), which runs or
 * reconciles the operation beside a heartbeat and commits the result. Errors of the run go through
 * failAcquired(), which tries to record an end state and rethrows. Both renewals cancel a nested
 * TaskCancellation when they fail, so that the work is told to stop once its hold is in doubt.
 */
#include "workflow/WorkflowCoordinator.h"

#include "KivoActions/Upload/HttpTransport.h"
#include "workflow/WorkflowChange.h"

#include <atomic>

namespace kivo {

// Rethrows the error to tell its type, so the pointer must not be null; the callers here pass a
// caught exception.
bool isCancellation(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const WorkflowCancelled&) {
        return true;
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

bool isInputChanged(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const WorkflowError& workflow) {
        return workflow.kind() == WorkflowError::Case::inputChanged;
    } catch (...) {
        return false;
    }
}

// Removes a waker when the scope ends.
class WakerScope {
public:
    WakerScope(TaskCancellation& task, std::function<void()> wake) : m_task(task), m_id(task.addWaker(std::move(wake))) { }
    ~WakerScope() { m_task.removeWaker(m_id); }

private:
    TaskCancellation& m_task;
    TaskCancellation::Waker m_id;
};

}

struct WorkflowCoordinator::Run {
    const StepKey& key;
    const std::optional<std::filesystem::path>& input;
    const StepRecovery& recovery;
    const Operation& operation;
    TaskCancellation& task;
    std::optional<StepKey::FileState> captured;
};

// A claim and, when it acquired the step and no hook has to run between them,
// the record read and the first heartbeat, all done in one turn of the
// coordinator's serial work (each is still its own transaction).
struct WorkflowCoordinator::ClaimAnswer {
    Claim claim;
    bool prepared = false;
    std::optional<StepRecord> current;
    std::exception_ptr firstHeartbeatError;
};

WorkflowCoordinator::ClaimAnswer WorkflowCoordinator::claimOnExecutor(const StepKey& key, const std::string& attemptOwner)
{
    return onExecutor([&] {
        ClaimAnswer answer;
        answer.claim = m_store->claim(key, attemptOwner);
        // With an afterClaim hook set the answer stays unprepared, so that the hook runs before
        // runAcquired() reads the record and sends the first heartbeat itself.
        if (answer.claim.kind != Claim::Kind::acquired || interleaving.afterClaim)
            return answer;
        answer.prepared = true;
        answer.current = m_store->currentRecord(key);
        if (answer.current) {
            try {
                m_store->heartbeat(key, attemptOwner);
            } catch (...) {
                // Kept rather than thrown, because the claim is already held: runAcquired() hands
                // it to failAcquired(), which can then record the step's end.
                answer.firstHeartbeatError = std::current_exception();
            }
        }
        return answer;
    });
}

WorkflowCoordinator::WorkflowCoordinator(std::shared_ptr<WorkflowStore> store, std::string owner, WorkflowSleeper& sleeper,
    WorkflowTicker& ticker)
    : m_store(std::move(store))
    , m_owner(std::move(owner))
    , m_sleeper(sleeper)
    , m_ticker(ticker)
    , m_heartbeats(sleeper, renewalInterval)
{
}

WorkflowCoordinator::~WorkflowCoordinator() = default;

std::optional<StepRecord> WorkflowCoordinator::currentRecord(const StepKey& key)
{
    return m_store->currentRecord(key);
}

void WorkflowCoordinator::verifyInputUnchanged(const Run& run) const
{
    // There is nothing to compare for a step without an input.
    if (!run.input || !run.captured)
        return;
    StepKey::FileState now;
    try {
        now = StepKey::FileState::ofFile(*run.input);
    } catch (...) {
        // A file that can no longer be examined counts as changed.
        throw WorkflowError(WorkflowError::Case::inputChanged);
    }
    if (now != *run.captured)
        throw WorkflowError(WorkflowError::Case::inputChanged);
}

StepRecord WorkflowCoordinator::execute(const StepKey& key, const std::optional<std::filesystem::path>& input,
    const StepRecovery& recovery, const Verify& verify, const Operation& operation, TaskCancellation& task)
{
    if (!input)
        return claimAndRun(key, input, recovery, verify, operation, task);
    if (task.isCancelled())
        throw WorkflowCancelled();
    std::string leaseOwner = m_owner + ".input." + newUUIDText();
    std::vector<std::string> paths { input->string() };
    m_store->registerUse(paths, leaseOwner);

    TaskCancellation group(task);
    std::exception_ptr renewalError;
    std::atomic<bool> renewalFailed { false };
    // The loop refers to locals of this call, so it must be joined before they go. That is why an
    // error of the step is caught and held below instead of leaving at once.
    auto renewal = m_loopThreads.start([&] {
        for (;;) {
            try {
                if (interleaving.referenceRenewalWait) {
                    interleaving.referenceRenewalWait();
                    if (group.isCancelled())
                        return;
                } else if (!m_sleeper.sleepFor(renewalInterval, group)) {
                    return;
                }
                m_store->renewUses(leaseOwner);
            } catch (...) {
                if (isCancellation(std::current_exception()))
                    return;
                // The error is stored before the flag is set, so whoever sees the flag true can
                // also read the error.
                renewalError = std::current_exception();
                renewalFailed = true;
                group.cancel();
                return;
            }
        }
    });

    std::optional<StepRecord> record;
    std::exception_ptr stepError;
    try {
        record = claimAndRun(key, input, recovery, verify, operation, group);
    } catch (...) {
        stepError = std::current_exception();
    }
    // Read before the cancel below, so that only a failure from while the step ran counts. Such a
    // failure is thrown even when the step returned a record, and ahead of stepError, which may be
    // no more than the cancellation it caused.
    bool renewalFirst = renewalFailed.load();
    group.cancel();
    renewal.join();
    try {
        // A failed release is dropped, so that it cannot hide the step's own result or error.
        m_store->releaseUse(paths, leaseOwner);
    } catch (...) {
    }
    if (renewalFirst && renewalError)
        std::rethrow_exception(renewalError);
    if (stepError)
        std::rethrow_exception(stepError);
    return *record;
}

StepRecord WorkflowCoordinator::claimAndRun(const StepKey& key, const std::optional<std::filesystem::path>& input,
    const StepRecovery& recovery, const Verify& verify, const Operation& operation, TaskCancellation& task)
{
    Run run { key, input, recovery, operation, task, std::nullopt };
    if (interleaving.beforeInputAccess)
        interleaving.beforeInputAccess();
    if (input) {
        // The state is captured before the hashing and compared after it, so a change to the file
        // while it is being read is not missed.
        run.captured = StepKey::FileState::ofFile(*input);
        auto digest = StepKey::inputDigest(*input, task.token());
        if (digest != key.inputSHA256)
            throw WorkflowError(WorkflowError::Case::inputChanged);
        verifyInputUnchanged(run);
    }

    WorkflowChange change(m_ticker);
    // Cancellation wakes the wait through the stream instead of leaving it to the next tick. The
    // scope is declared after the stream and so ends first, which keeps the waker from calling
    // into a destroyed one.
    WakerScope wake(task, [&change] { change.yield(); });
    bool attached = false;
    bool invalidated = false;
    for (;;) {
        if (!change.next(task.token()) || task.isCancelled())
            throw WorkflowCancelled();
        // A new name for each turn, so that one attempt's heartbeats and finish are not made in
        // the name of another.
        std::string attemptOwner = m_owner + ".execution." + newUUIDText();
        ClaimAnswer answer = claimOnExecutor(key, attemptOwner);
        const Claim& claim = answer.claim;
        if (interleaving.afterClaim)
            interleaving.afterClaim(claim);
        switch (claim.kind) {
        // The step is held elsewhere: go back to change.next() and claim again on the next signal.
        case Claim::Kind::attached:
            attached = true;
            continue;
        case Claim::Kind::completed: {
            StepRecord record = *claim.record;
            // An end other than success is the answer as it stands; it is neither verified nor run
            // again here.
            if (record.state != StepState::succeeded)
                return record;
            // A success seen after a wait or an invalidation is taken without verify(). For
            // example, an old success fails verify() and is invalidated, and the next claim finds
            // a new success made by another caller: that one is returned. So verify() is called at
            // most once in each call of claimAndRun().
            if (attached || invalidated) {
                verifyInputUnchanged(run);
                return record;
            }
            if (verify(record)) {
                verifyInputUnchanged(run);
                return record;
            }
            onExecutor([&] { m_store->invalidateResult(record); });
            // The loop gives itself an element, so that it claims again at once instead of waiting
            // for a signal.
            change.yield();
            invalidated = true;
            attached = false;
            continue;
        }
        case Claim::Kind::acquired:
            if (auto record = runAcquired(run, attemptOwner, answer))
                return *record;
            // The success came back after the lease was gone: look again at once.
            change.yield();
            continue;
        }
    }
}

// The order of the cases matters. A changed input comes first; then a filebin step whose error is
// not known to be definite ends as outcomeUnknown, even when it was cancelled. For example,
// cancelling a filebin step that has no definiteFailure records remoteOutcomeUnknown, while
// cancelling a retryable one records cancelled. The caller gets the original error in each case.
void WorkflowCoordinator::failAcquired(Run& run, const std::string& attemptOwner, std::exception_ptr error)
{
    StepState state = StepState::failed;
    std::string text = "executionFailed";
    if (isInputChanged(error)) {
        text = "inputChanged";
    } else if (run.recovery.kind == StepRecovery::Kind::filebin
        && !(run.recovery.definiteFailure && run.recovery.definiteFailure(error))) {
        state = StepState::outcomeUnknown;
        text = "remoteOutcomeUnknown";
    } else if (isCancellation(error)) {
        state = StepState::cancelled;
        text = "cancelled";
    }
    try {
        onExecutor([&] { m_store->finish(run.key, attemptOwner, state, text); });
    } catch (...) {
        // The lease lapsed or the success is already in: the record stays as it is.
    }
    std::rethrow_exception(error);
}

std::optional<StepRecord> WorkflowCoordinator::runAcquired(Run& run, const std::string& attemptOwner, ClaimAnswer& answer)
{
    auto current = answer.prepared ? answer.current : onExecutor([&] { return m_store->currentRecord(run.key); });
    if (!current)
        throw WorkflowError(WorkflowError::Case::database);
    // The renewal owns copies of what it uses and so does not depend on this frame. It calls the
    // store directly, so a heartbeat need not wait for the coordinator's serial lock.
    auto store = m_store;
    StepKey key = run.key;
    RenewHeartbeat renew = [store, key, attemptOwner] { store->heartbeat(key, attemptOwner); };
    if (answer.prepared) {
        if (answer.firstHeartbeatError)
            failAcquired(run, attemptOwner, answer.firstHeartbeatError);
    } else {
        try {
            renew();
        } catch (...) {
            failAcquired(run, attemptOwner, std::current_exception());
        }
    }

    TaskCancellation group(run.task);
    std::exception_ptr heartbeatError;
    std::atomic<bool> heartbeatFailed { false };
    // Renewed every 15 s by the coordinator's heartbeat thread until stopped; a
    // cancelled run renews no more while its operation winds down.
    auto heartbeat = m_heartbeats.add([&] {
        if (group.isCancelled())
            return false;
        try {
            renew();
            return true;
        } catch (...) {
            heartbeatError = std::current_exception();
            heartbeatFailed = true;
            group.cancel();
            return false;
        }
    });

    std::optional<StepResult> result;
    std::exception_ptr executionError;
    try {
        // Checked just before the operation and again after it: the input may have changed while
        // the step waited for its claim, or while the operation was reading it.
        verifyInputUnchanged(run);
        bool produced = true;
        // A first attempt runs the operation at once. From the second on, an earlier run may have
        // left a result behind: retryable simply runs again, r2 asks reconcile and runs only if
        // that finds nothing, and filebin only asks. So attempt 2 of a filebin step with nothing
        // reconciled leaves produced false and ends below as outcomeUnknown, without running the
        // operation again.
        if (current->attempt < 2) {
            result = run.operation(renew, group.token());
        } else if (run.recovery.kind == StepRecovery::Kind::retryable) {
            result = run.operation(renew, group.token());
        } else {
            auto reconciled = run.recovery.reconcile ? run.recovery.reconcile(group.token()) : std::nullopt;
            if (reconciled)
                result = reconciled;
            else if (run.recovery.kind == StepRecovery::Kind::r2)
                result = run.operation(renew, group.token());
            else
                produced = false;
        }
        if (produced)
            verifyInputUnchanged(run);
    } catch (...) {
        executionError = std::current_exception();
    }
    // Read before the cancel, as in execute(). A heartbeat failure goes ahead of executionError
    // because it cancelled the group and may itself have caused that error.
    bool heartbeatFirst = heartbeatFailed.load();
    group.cancel();
    // The heartbeat's function refers to locals of this call, so it is stopped before any return
    // or throw that follows.
    heartbeat.stop();
    if (heartbeatFirst && heartbeatError)
        failAcquired(run, attemptOwner, heartbeatError);
    if (executionError)
        failAcquired(run, attemptOwner, executionError);

    // No result here means that reconciliation found nothing, not that something threw. The
    // unknown outcome is recorded and handed back as a record, which claimAndRun() returns to its
    // caller.
    if (!result) {
        try {
            onExecutor([&] { m_store->finish(run.key, attemptOwner, StepState::outcomeUnknown, "remoteOutcomeUnknown"); });
            auto record = onExecutor([&] { return m_store->currentRecord(run.key); });
            if (!record)
                throw WorkflowError(WorkflowError::Case::database);
            return record;
        } catch (...) {
            failAcquired(run, attemptOwner, std::current_exception());
        }
    }
    std::optional<StepRecord> committed;
    try {
        committed = onExecutor([&] { return m_store->commitSuccess(run.key, attemptOwner, *result); });
    } catch (...) {
        failAcquired(run, attemptOwner, std::current_exception());
    }
    // The empty answer sends claimAndRun() round its loop again instead of ending the step.
    if (!committed)
        return std::nullopt;
    if (interleaving.afterCommit) {
        try {
            interleaving.afterCommit();
        } catch (...) {
            failAcquired(run, attemptOwner, std::current_exception());
        }
    }
    return committed;
}

}
