/*
 * Follows a step from its claim through its operation to the recorded end, and checks what happens
 * when runs repeat, fail, stall or compete. The coordinator claims a step key in the SQLite store,
 * runs the operation while a heartbeat keeps the claim alive, and writes the outcome back. A
 * caller that finds the step taken attaches and waits; one that finds it abandoned takes over by
 * the step's recovery rule. Virtual clocks replace real delays, and gates hold operations open so
 * that threads meet in a fixed order.
 */
#include "WorkflowTestSupport.h"

#include "KivoActions/Upload/Sha256.h"
#include "testsupport/TemporaryFolder.h"
#include "workflow/WorkflowCoordinator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// The remote key serves as a label that tells which run produced a result.
StepResult resultNamed(const std::string& name)
{
    StepResult result;
    result.remoteKey = name;
    return result;
}

// Lets a test hold an operation open and release it.
class Gate {
public:
    // May be called once per gate, since a second set_value on a promise throws. Hooks that can
    // fire repeatedly therefore count their calls first.
    void open() { m_promise.set_value(); }
    void wait() { m_future.wait(); }

private:
    std::promise<void> m_promise;
    // Must be declared after the promise it is taken from. Being shared, it can be waited on
    // repeatedly, and a wait after opening returns at once.
    std::shared_future<void> m_future = m_promise.get_future().share();
};

class CoordinatorTest : public testing::Test {
protected:
    // Created on first use and then kept, so a hook set through this accessor also applies to
    // later runs. Creation is not locked: a test that uses it from two threads has to call it on
    // one of them first.
    WorkflowCoordinator& coordinator()
    {
        if (!m_coordinator)
            m_coordinator = std::make_unique<WorkflowCoordinator>(store, "app.kivo.test", time, ticker);
        return *m_coordinator;
    }
    // The defaults suit tests that care about neither verification nor input: a recorded result is
    // accepted as it is, and no file is leased.
    StepRecord run(const StepKey& k, const StepRecovery& recovery, WorkflowCoordinator::Operation operation,
        WorkflowCoordinator::Verify verify = [](const StepRecord&) { return true; },
        std::optional<std::filesystem::path> input = std::nullopt)
    {
        return coordinator().execute(k, input, recovery, verify, operation, task);
    }
    // Makes the step look like a run whose owner died 61 s ago.
    void abandon(const StepKey& k)
    {
        ASSERT_EQ(store->claim(k, "dead.owner").kind, Claim::Kind::acquired);
        // The claim must come first, because it stamps the record with the current time; advancing
        // afterwards is what makes that stamp old.
        time.advance(61s);
    }

    TemporaryFolder folder;
    TestTime time;
    ManualTicker ticker;
    TaskCancellation task;
    // The store reads the same virtual clocks as the coordinator, so advancing the time ages
    // leases and wakes the heartbeat together. The coordinator is declared last and so is
    // destroyed before the store, clock and ticker it was given.
    std::shared_ptr<WorkflowStore> store = std::make_shared<WorkflowStore>(folder / "workflow.sqlite", time.wall(), time.uptime());
    StepKey key = sampleKey();
    std::unique_ptr<WorkflowCoordinator> m_coordinator;
};

TEST_F(CoordinatorTest, RunsOnceAndRecordsTheResult)
{
    int runs = 0;
    auto record = run(key, StepRecovery::retryable(), [&](auto&, auto&) {
        ++runs;
        return resultNamed("r");
    });
    EXPECT_EQ(record.state, StepState::succeeded);
    EXPECT_EQ(record.result, resultNamed("r"));
    // rfind from position 0 tests for a prefix; the rest of the owner name is left open.
    EXPECT_EQ(record.owner.rfind("app.kivo.test.execution.", 0), 0u);
    int verified = 0;
    auto again = run(key, StepRecovery::retryable(), [&](auto&, auto&) {
        ++runs;
        // Counts the call and accepts the record in one expression. A finished step is verified
        // once and handed back; the comparison below covers the whole record, so a rewritten owner
        // or attempt would show.
        return resultNamed("x");
    }, [&](const StepRecord&) { return ++verified > 0; });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(verified, 1);
    EXPECT_EQ(again, record);
}

TEST_F(CoordinatorTest, RefusedVerificationRunsTheOperationAgainFromAttemptOne)
{
    run(key, StepRecovery::retryable(), [](auto&, auto&) { return resultNamed("old"); });
    bool reconciled = false;
    // A refused result belongs to a finished run, not an interrupted one, so there is nothing to
    // reconcile and the count starts again at 1. A takeover would have given attempt 2.
    auto record = run(key, StepRecovery::r2([&](const CancellationToken&) {
        reconciled = true;
        return std::optional<StepResult>();
    }),
        [](auto&, auto&) { return resultNamed("new"); }, [](const StepRecord&) { return false; });
    EXPECT_FALSE(reconciled);
    EXPECT_EQ(record.result, resultNamed("new"));
    EXPECT_EQ(record.attempt, 1);
}

TEST_F(CoordinatorTest, HeartbeatEveryFifteenSecondsKeepsALongRunOwned)
{
    Gate gate;
    auto running = std::async(std::launch::async, [&] {
        return run(key, StepRecovery::retryable(), [&](auto&, auto&) {
            gate.wait();
            return resultNamed("long");
        });
    });
    for (int i = 0; i < 8; ++i) { // two minutes of virtual time, one renewal per 15 s
        // Waits until the heartbeat loop has gone to sleep again before moving the clock. Without
        // this, two advances could fall into one sleep and a renewal would be skipped. Eight
        // rounds of 15 s make 120 s, and the ninth sleep shows that the last renewal is done.
        time.waitForSleepEntries(i + 1);
        time.advance(15s);
    }
    time.waitForSleepEntries(9);
    auto record = store->currentRecord(key);
    EXPECT_EQ(record->state, StepState::running);
    // Without renewals the claim would be 120 s old and open to a takeover; 61 s is enough for
    // that in the recovery tests. The other owner can merely attach.
    EXPECT_EQ(store->claim(key, "someone.else").kind, Claim::Kind::attached);
    gate.open();
    EXPECT_EQ(running.get().state, StepState::succeeded);
}

// One way an abandoned step can go on. The expected runs count the operation calls after the
// takeover, not the lost run.
struct RecoveryCase {
    const char* name;
    StepRecovery::Kind kind;
    bool reconcileFinds;
    StepState expectedState;
    int expectedRuns;
};

class CoordinatorRecovery : public CoordinatorTest, public testing::WithParamInterface<RecoveryCase> { };

TEST_P(CoordinatorRecovery, InterruptedStepIsReconciledByItsRule)
{
    const auto& c = GetParam();
    abandon(key);
    int runs = 0, reconciles = 0;
    // Stands for asking the remote side whether the lost run got through; an empty answer means
    // that nothing was found.
    StepRecovery::Reconcile reconcile = [&](const CancellationToken&) {
        ++reconciles;
        return c.reconcileFinds ? std::optional<StepResult>(resultNamed("found")) : std::nullopt;
    };
    StepRecovery recovery = c.kind == StepRecovery::Kind::r2 ? StepRecovery::r2(reconcile)
        : c.kind == StepRecovery::Kind::filebin           ? StepRecovery::filebin(reconcile)
                                                          : StepRecovery::retryable();
    auto record = run(key, recovery, [&](auto&, auto&) {
        ++runs;
        return resultNamed("ran");
    });
    EXPECT_EQ(record.state, c.expectedState);
    // Taking over an abandoned step raises the attempt to 2 even when reconciling finds the result
    // and the operation does not run.
    EXPECT_EQ(record.attempt, 2);
    EXPECT_EQ(runs, c.expectedRuns);
    EXPECT_EQ(reconciles, c.kind == StepRecovery::Kind::retryable ? 0 : 1);
    if (c.expectedState == StepState::outcomeUnknown)
        EXPECT_EQ(record.error, "remoteOutcomeUnknown");
}

// The rules differ when nothing is found: an r2 step runs again, while a Filebin step ends as
// unknown with no second run. A retryable step runs again without asking.
INSTANTIATE_TEST_SUITE_P(Rules, CoordinatorRecovery,
    testing::Values(RecoveryCase { "r2Found", StepRecovery::Kind::r2, true, StepState::succeeded, 0 },
        RecoveryCase { "r2Missing", StepRecovery::Kind::r2, false, StepState::succeeded, 1 },
        RecoveryCase { "filebinFound", StepRecovery::Kind::filebin, true, StepState::succeeded, 0 },
        RecoveryCase { "filebinMissing", StepRecovery::Kind::filebin, false, StepState::outcomeUnknown, 0 },
        RecoveryCase { "retryable", StepRecovery::Kind::retryable, false, StepState::succeeded, 1 }),
    [](const auto& info) { return info.param.name; });

// The text is the category stored in the record, not the message of the exception.
struct FailureCase {
    const char* name;
    bool filebin;
    bool cancel;
    StepState state;
    const char* text;
};

class CoordinatorFailure : public CoordinatorTest, public testing::WithParamInterface<FailureCase> { };

TEST_P(CoordinatorFailure, FailuresAreRecordedByCategory)
{
    const auto& c = GetParam();
    auto recovery = c.filebin ? StepRecovery::filebin([](const CancellationToken&) { return std::nullopt; })
                              : StepRecovery::retryable();
    // The exception is both recorded and passed on to the caller. The lambda names its return type
    // because it never returns a value to deduce it from.
    EXPECT_ANY_THROW(run(key, recovery, [&](auto&, auto&) -> StepResult {
        if (c.cancel)
            throw WorkflowCancelled();
        throw std::runtime_error("upload failed");
    }));
    auto record = store->currentRecord(key);
    EXPECT_EQ(record->state, c.state);
    EXPECT_EQ(record->error, c.text);
    // An ended step is handed back as it is, without running anything.
    auto again = run(key, recovery, [](auto&, auto&) -> StepResult { throw std::logic_error("must not run"); });
    EXPECT_EQ(again.state, c.state);
}

// The same exception ends a retryable step as failed but a Filebin step as unknown, since an
// upload that broke off may still have arrived.
INSTANTIATE_TEST_SUITE_P(Categories, CoordinatorFailure,
    testing::Values(FailureCase { "failed", false, false, StepState::failed, "executionFailed" },
        FailureCase { "cancelled", false, true, StepState::cancelled, "cancelled" },
        FailureCase { "filebin", true, false, StepState::outcomeUnknown, "remoteOutcomeUnknown" }),
    [](const auto& info) { return info.param.name; });

TEST_F(CoordinatorTest, InputIsLeasedWhileTheStepRunsAndReleasedAfter)
{
    auto input = folder.write("in.png", "pixels");
    auto k = key;
    // The key has to carry the hash of the real content, because the input is checked against it
    // before the step is claimed.
    k.inputSHA256 = Sha256::hexOf("pixels");
    std::vector<std::string> during;
    run(k, StepRecovery::retryable(), [&](auto&, auto&) {
        // Read from inside the operation, so the lease must already be stored when the operation
        // starts. The table has to be empty again afterwards.
        during = store->transaction([&] { return store->livePaths(store->now()); });
        return resultNamed("r");
    }, [](const StepRecord&) { return true; }, input);
    EXPECT_EQ(during, std::vector<std::string> { input.string() });
    EXPECT_TRUE(store->execute("SELECT * FROM file_uses").empty());
}

TEST_F(CoordinatorTest, InputChangedDuringTheRunFailsTheStep)
{
    auto input = folder.write("in.png", "pixels");
    auto k = key;
    k.inputSHA256 = Sha256::hexOf("pixels");
    try {
        // The operation returns normally, so the change can be noticed only by checking the input
        // again afterwards. Filebin recovery is used on purpose: other errors would end as unknown
        // here, but a changed input is recorded as failed.
        run(k, StepRecovery::filebin([](const CancellationToken&) { return std::nullopt; }), [&](auto&, auto&) {
            folder.write("in.png", "other pixels");
            return resultNamed("r");
        }, [](const StepRecord&) { return true; }, input);
        FAIL();
    } catch (const WorkflowError& error) {
        EXPECT_EQ(error.kind(), WorkflowError::Case::inputChanged);
    }
    EXPECT_EQ(store->currentRecord(k)->error, "inputChanged");
    EXPECT_EQ(store->currentRecord(k)->state, StepState::failed);
    EXPECT_TRUE(store->execute("SELECT * FROM file_uses").empty());
}

TEST_F(CoordinatorTest, InputThatNoLongerMatchesItsKeyWritesNothing)
{
    auto input = folder.write("in.png", "pixels");
    // The sample key holds the hash of other content. The mismatch is found before the claim, so
    // no record appears.
    EXPECT_THROW(run(key, StepRecovery::retryable(), [](auto&, auto&) { return StepResult {}; },
                     [](const StepRecord&) { return true; }, input),
        WorkflowError);
    EXPECT_FALSE(store->currentRecord(key));
}

TEST_F(CoordinatorTest, WaiterAttachesThenTakesTheOtherRunsResult)
{
    Gate gate;
    Gate claimed;
    WorkflowCoordinator other(store, "app.kivo.other", time, ticker);
    auto first = std::async(std::launch::async, [&] {
        return other.execute(key, std::nullopt, StepRecovery::retryable(), [](const StepRecord&) { return true; },
            [&](auto&, auto&) {
                claimed.open();
                gate.wait();
                return resultNamed("theirs");
            },
            task);
    });
    // Makes sure the other coordinator owns the step before this one tries to claim it.
    claimed.wait();
    std::atomic<int> attaches { 0 };
    // The other run can finish only after this caller has attached. Otherwise the caller might
    // find a finished record and never go through the waiting path.
    coordinator().interleaving.afterClaim = [&](const Claim& claim) {
        if (claim.kind == Claim::Kind::attached && ++attaches == 1)
            gate.open();
    };
    bool verified = false;
    // A result that arrives while waiting is taken without verification, unlike one found already
    // finished. The verifier assigns and returns true, so a call would be noticed without changing
    // the outcome.
    auto record = run(key, StepRecovery::retryable(), [](auto&, auto&) -> StepResult { throw std::logic_error("ran twice"); },
        [&](const StepRecord&) { return verified = true; });
    EXPECT_EQ(record.result, resultNamed("theirs"));
    EXPECT_FALSE(verified);
    EXPECT_GE(attaches.load(), 1);
    first.get();
}

TEST_F(CoordinatorTest, CancellingAWaitingRunEndsItAtOnce)
{
    // This owner never finishes, so cancelling is the one way out of the wait.
    ASSERT_EQ(store->claim(key, "alive.elsewhere").kind, Claim::Kind::acquired);
    Gate attached;
    // Any change broadcast (our own claim above arrives late through the watcher
    // thread; other processes post too) makes the waiter claim again and attach
    // again: only the first attach opens the gate.
    std::atomic<int> attaches { 0 };
    coordinator().interleaving.afterClaim = [&](const Claim& claim) {
        if (claim.kind == Claim::Kind::attached && ++attaches == 1)
            attached.open();
    };
    auto waiting = std::async(std::launch::async, [&] {
        return run(key, StepRecovery::retryable(), [](auto&, auto&) { return StepResult {}; });
    });
    attached.wait();
    task.cancel();
    EXPECT_THROW(waiting.get(), WorkflowCancelled);
    // A waiter does not own the step, so its cancellation must leave the owner's claim untouched.
    EXPECT_EQ(store->currentRecord(key)->owner, "alive.elsewhere");
}

TEST_F(CoordinatorTest, LapsedLeaseWithATakeoverKeepsTheNewOwnersRun)
{
    Gate started;
    Gate finish;
    auto running = std::async(std::launch::async, [&] {
        return run(key, StepRecovery::retryable(), [&](const WorkflowCoordinator::RenewHeartbeat& renew, auto&) {
            started.open();
            finish.wait();
            renew(); // the lease is gone by now
            return resultNamed("late");
        });
    });
    started.wait();
    // Once the heartbeat loop sleeps on the virtual clock it stays asleep, since this test never
    // advances it. It therefore cannot renew the record while its times are set back.
    time.waitForSleepers(1);
    // The heartbeat cannot be written while the whole machine stalls: simulate by
    // stepping the clocks past the lease without waking the heartbeat loop.
    store->transaction([&] {
        auto record = store->record(key);
        // The record keeps a wall-clock heartbeat and an uptime lease; both are moved back by 120
        // s so that neither makes the run look alive.
        record->heartbeat -= 120;
        record->leaseUptime = *record->leaseUptime - 120;
        store->upsert(*record);
    });
    ASSERT_EQ(store->claim(key, "heir").kind, Claim::Kind::acquired);
    finish.open();
    // The late run has lost its claim, so it must end with an error and its result must not be
    // written over the new owner's record.
    EXPECT_THROW(running.get(), WorkflowError);
    EXPECT_EQ(store->currentRecord(key)->owner, "heir");
    EXPECT_EQ(store->currentRecord(key)->state, StepState::running);
}

}
