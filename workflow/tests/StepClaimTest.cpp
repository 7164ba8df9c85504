/*
 * Checks who may run a step and for how long, as the store records it: an owner claims a key,
 * keeps its lease alive with heartbeats, and ends the step or loses it. Each test works on its own
 * store file, with wall and boot-time clocks that move only when the test moves them, so expiry is
 * reached without sleeping. A claim answers acquired, attached or completed, and the tests read
 * the record back to see what was really written. Waiting for an acknowledgment runs on a second
 * thread that the test steers through the same virtual clock. The closing tests need no store and
 * cover the JSON form of a record.
 */
#include "WorkflowTestSupport.h"

#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

class StepClaimTest : public testing::Test {
protected:
    StepClaimTest() { store->setChangeNotifier([] {}); }
    TemporaryFolder folder;
    TestTime time;
    // The store's initializer uses both the folder and the clocks, and members are initialized in
    // declaration order, so this has to stay below them.
    std::shared_ptr<WorkflowStore> store = std::make_shared<WorkflowStore>(folder / "workflow.sqlite", time.wall(), time.uptime());
    StepKey key = sampleKey();
};

TEST_F(StepClaimTest, FirstClaimAcquiresWithAttemptOne)
{
    auto claim = store->claim(key, "a");
    EXPECT_EQ(claim.kind, Claim::Kind::acquired);
    auto record = store->currentRecord(key);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, StepState::running);
    EXPECT_EQ(record->attempt, 1);
    EXPECT_EQ(record->owner, "a");
    EXPECT_EQ(record->heartbeat, record->updated);
    // Exact equality works because the virtual clock has not moved since the claim stamped the
    // record.
    EXPECT_EQ(record->heartbeat, store->now());
}

TEST_F(StepClaimTest, LeaseHoldsForSixtySecondsExactly)
{
    store->claim(key, "a");
    time.advance(60s);
    auto at60 = store->claim(key, "b");
    EXPECT_EQ(at60.kind, Claim::Kind::attached);
    EXPECT_EQ(at60.record->owner, "a");
    // Attaching does not renew the lease: if this call refreshed the heartbeat, the claim one
    // millisecond later would still attach instead of acquiring.
    EXPECT_EQ(store->claim(key, "a").kind, Claim::Kind::attached); // the holder itself attaches too
    time.advance(1ms);
    EXPECT_EQ(store->claim(key, "b").kind, Claim::Kind::acquired);
    auto record = store->currentRecord(key);
    EXPECT_EQ(record->owner, "b");
    // Taking over a lapsed lease counts as another attempt on the same record, so 1 becomes 2.
    EXPECT_EQ(record->attempt, 2);
}

TEST_F(StepClaimTest, EndedStepsAreNeverRunAgainByClaiming)
{
    store->claim(key, "a");
    store->finish(key, "a", StepState::failed, "boom");
    // The second owner gets the stored record and its error, not a lease, although the first owner
    // has already let go.
    auto claim = store->claim(key, "b");
    EXPECT_EQ(claim.kind, Claim::Kind::completed);
    EXPECT_EQ(claim.record->error, "boom");
    EXPECT_TRUE(claim.record->inUsePaths.empty());
}

TEST_F(StepClaimTest, LapsedLeaseCannotBeRevived)
{
    store->claim(key, "a");
    time.advance(61s);
    // Turns a thrown WorkflowError into its kind so that it can be compared, and gives nullopt
    // when the action returns normally. Exceptions of other types pass through and fail the test.
    auto errorOf = [](const std::function<void()>& action) -> std::optional<WorkflowError::Case> {
        try {
            action();
        } catch (const WorkflowError& error) {
            return error.kind();
        }
        return std::nullopt;
    };
    // Nobody else has claimed the step yet; 61 s without a heartbeat is enough to shut the old
    // owner out.
    EXPECT_EQ(errorOf([&] { store->heartbeat(key, "a"); }), WorkflowError::Case::leaseLost);
    // This call reports the lost lease by its return value, where heartbeat and acknowledge throw.
    // The record stays running, since a lapse by itself writes nothing; the next claim is what
    // changes the row.
    EXPECT_FALSE(store->succeed(key, "a", StepResult {}));
    EXPECT_EQ(store->currentRecord(key)->state, StepState::running);
    EXPECT_EQ(errorOf([&] { store->acknowledge(key, "a", HandoffAcknowledgment::opened()); }),
        WorkflowError::Case::leaseLost);
}

TEST_F(StepClaimTest, FinishRefusesNonFailureStatesBeforeTouchingTheStore)
{
    store->claim(key, "a");
    try {
        // Success has its own calls, succeed and commitSuccess, which take a result. Here it is
        // refused with the database kind and the running record is left as it was.
        store->finish(key, "a", StepState::succeeded, std::nullopt);
        FAIL();
    } catch (const WorkflowError& error) {
        EXPECT_EQ(error.kind(), WorkflowError::Case::database);
    }
    EXPECT_EQ(store->currentRecord(key)->state, StepState::running);
}

TEST_F(StepClaimTest, HeartbeatKeepsTheLeaseAlive)
{
    store->claim(key, "a");
    // Five rounds of 45 s add up to 225 s, far beyond one lease, but no gap between heartbeats
    // reaches 60 s.
    for (int i = 0; i < 5; ++i) {
        time.advance(45s);
        store->heartbeat(key, "a");
    }
    EXPECT_EQ(store->claim(key, "b").kind, Claim::Kind::attached);
}

TEST_F(StepClaimTest, InvalidationIsCompareAndSet)
{
    store->claim(key, "a");
    StepResult result;
    result.remoteKey = "k";
    auto committed = store->commitSuccess(key, "a", result);
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed->verified, store->now());
    auto stale = *committed;
    // One second off in the updated stamp makes this copy differ from the stored row, so
    // invalidating with it must leave the succeeded record alone. Only a copy that matches the row
    // may reset it.
    stale.updated -= 1;
    store->invalidateResult(stale);
    EXPECT_EQ(store->currentRecord(key)->state, StepState::succeeded);
    store->invalidateResult(*committed);
    auto pending = store->currentRecord(key);
    EXPECT_EQ(pending->state, StepState::pending);
    EXPECT_FALSE(pending->result);
    // Invalidation drops the result and sets the count back to zero, so the claim below starts
    // again at attempt 1 rather than 2.
    EXPECT_EQ(pending->attempt, 0);
    EXPECT_EQ(store->claim(key, "b").kind, Claim::Kind::acquired);
    EXPECT_EQ(store->currentRecord(key)->attempt, 1);
}

// The waiter polls every 100 ms of the store's boot-time clock; the test moves
// that clock and watches the waiter's sleeps begin, so nothing here sleeps.
class AcknowledgmentWait : public StepClaimTest {
protected:
    // Starts the waiter on its own thread. A future from std::async blocks in its destructor until
    // that thread is done, so each test has to bring the wait to an end by an answer, the deadline
    // or a cancellation.
    std::future<std::optional<HandoffAcknowledgment>> wait(std::chrono::nanoseconds timeout)
    {
        return std::async(std::launch::async, [this, timeout] { return store->waitForAcknowledgment(key, timeout, task, time); });
    }
    TaskCancellation task;
};

TEST_F(AcknowledgmentWait, AnswerWrittenWhileWaitingIsReturnedAtTheNextPoll)
{
    store->claim(key, "receiver");
    auto answer = wait(30s);
    // Entries are counted from the start of the test, so 1 and then 2 mean the first and second
    // sleep. Waiting for the sleep to begin before moving the clock keeps the two threads in step;
    // otherwise the advance could come before the waiter has taken its start time.
    time.waitForSleepEntries(1);
    time.advance(100ms);
    time.waitForSleepEntries(2); // polled again, still no answer
    store->acknowledge(key, "receiver", HandoffAcknowledgment::opened());
    // The answer is already stored, but the waiter is inside its second sleep and sees it only
    // once the clock moves on.
    ASSERT_EQ(answer.wait_for(0s), std::future_status::timeout);
    time.advance(100ms);
    EXPECT_EQ(answer.get(), HandoffAcknowledgment::opened());
}

TEST_F(AcknowledgmentWait, TimeOutEndsAfterItsPollsEvenWithoutARecord)
{
    auto answer = wait(250ms);
    for (int poll = 1; poll <= 3; ++poll) {
        time.waitForSleepEntries(poll);
        time.advance(100ms);
    }
    // Read at 0, 100, 200 and 300 ms of virtual time; the last read is past the deadline.
    EXPECT_EQ(answer.get(), std::nullopt);
}

TEST_F(AcknowledgmentWait, WallClockStepsNeitherEndNorStretchTheWait)
{
    store->claim(key, "receiver");
    auto answer = wait(200ms);
    time.waitForSleepEntries(1);
    // The wall clock goes 10 h back and later 20 h forward. A deadline kept in wall time would be
    // put off by the first step or passed at once by the second; the wait instead ends after two
    // advances of 100 ms, its full 200 ms.
    time.stepWall(-10h);
    time.advance(100ms);
    time.waitForSleepEntries(2);
    time.stepWall(+20h);
    time.advance(100ms);
    EXPECT_EQ(answer.get(), std::nullopt);
}

TEST_F(AcknowledgmentWait, CancellingTheTaskWakesTheWaiterWithAnError)
{
    auto answer = wait(1h);
    // Cancelling only after the sleep has begun tests waking a sleeping waiter. The clock never
    // moves here, so the one-hour timeout cannot end the wait.
    time.waitForSleepEntries(1);
    task.cancel();
    EXPECT_THROW(answer.get(), WorkflowCancelled);
}

TEST_F(StepClaimTest, AcknowledgmentAndPresentationNeedTheLease)
{
    store->claim(key, "a");
    store->setPresentation(key, "a", { "in/a.png" }, "app.kivo.KivoKit", "app.kivo.KivoVesk", "editor");
    store->acknowledge(key, "a", HandoffAcknowledgment::failed("decode"));
    auto record = store->currentRecord(key);
    EXPECT_EQ(record->inUsePaths, std::vector<std::string> { "in/a.png" });
    EXPECT_EQ(record->acknowledgment, HandoffAcknowledgment::failed("decode"));
    TaskCancellation task;
    // A zero timeout still reads the record once, so an answer already stored is returned. A key
    // without a record gives nullopt in the same way.
    EXPECT_EQ(store->waitForAcknowledgment(key, 0ns, task, time), HandoffAcknowledgment::failed("decode"));
    EXPECT_FALSE(store->waitForAcknowledgment(sampleKey("other"), 0ns, task, time));
    EXPECT_THROW(store->acknowledge(key, "b", HandoffAcknowledgment::opened()), WorkflowError);
}

TEST_F(StepClaimTest, FileUsesLiveSixtySecondsAndRenewOnlyLiveRows)
{
    store->registerUse({ "x", "y" }, "o");
    time.advance(60s);
    // At exactly 60 s both paths still count as live, the same inclusive limit as for a step's
    // lease.
    EXPECT_EQ(store->transaction([&] { return store->livePaths(store->now()); }).size(), 2u);
    time.advance(1s);
    EXPECT_THROW(store->renewUses("o"), WorkflowError);
    EXPECT_TRUE(store->transaction([&] { return store->livePaths(store->now()); }).empty());
    // An expired use cannot be renewed, but it can be registered afresh. Releasing a path that was
    // never registered, as below, is accepted silently.
    store->registerUse({ "x" }, "o");
    time.advance(30s);
    store->renewUses("o");
    store->releaseUse({ "x", "never-registered" }, "o");
    EXPECT_TRUE(store->transaction([&] { return store->livePaths(store->now()); }).empty());
}

// The wall clock may step while a lease runs; liveness is judged on the boot-time
// clock for records this machine wrote, so neither step changes who owns the step.
TEST_F(StepClaimTest, LeasesSurviveTheWallClockSteppingEitherWay)
{
    store->claim(key, "a");
    time.stepWall(2h);
    EXPECT_EQ(store->claim(key, "thief").kind, Claim::Kind::attached);
    // This heartbeat is stamped with the wall clock 2 h ahead. After the step of -5 h it lies 5 h
    // in the future, which must neither end the lease nor prolong it.
    store->heartbeat(key, "a");
    time.stepWall(-5h);
    EXPECT_EQ(store->claim(key, "thief").kind, Claim::Kind::attached);
    time.advance(61s);
    // A dead owner is still found out after 60 s, though its wall heartbeat lies in the future.
    EXPECT_EQ(store->claim(key, "heir").kind, Claim::Kind::acquired);
}

TEST_F(StepClaimTest, RecordsFromOtherAppsAreJudgedByTheirWallHeartbeat)
{
    StepRecord foreign;
    foreign.key = key;
    foreign.state = StepState::running;
    foreign.owner = "sibling";
    // No lease uptime is set on this record, so its wall heartbeat decides: at 61 s old it is just
    // past the 60 s limit.
    foreign.heartbeat = foreign.updated = store->now() - 61;
    store->transaction([&] { store->upsert(foreign); });
    EXPECT_EQ(store->claim(key, "a").kind, Claim::Kind::acquired);
}

// One JSON text and whether it must decode. The name becomes part of the test's name, so it has to
// be unique and made of letters and digits.
struct DecodeCase {
    const char* name;
    std::string json;
    bool decodes;
};

class StepRecordDecoding : public testing::TestWithParam<DecodeCase> { };

TEST_P(StepRecordDecoding, RequiredAndOptionalKeys)
{
    if (GetParam().decodes)
        EXPECT_NO_THROW(StepRecord::decode(GetParam().json));
    else
        EXPECT_THROW(StepRecord::decode(GetParam().json), StepRecordDecodingError);
}

const std::string keyJson = sampleKey().toJson().dump();
// The complete case also carries an unknown member, which must be ignored, and leaves out result,
// verified and acknowledgment, which are optional. The others each break one rule: a missing
// required list, an unknown state, and an acknowledgment with two outcomes at once.
INSTANTIATE_TEST_SUITE_P(Cases, StepRecordDecoding,
    testing::Values(
        DecodeCase { "complete",
            R"({"key":)" + keyJson + R"(,"state":"failed","owner":"o","heartbeat":1,"updated":2.5,"attempt":1,"inUsePaths":[],"extra":1})",
            true },
        DecodeCase { "noInUsePaths", R"({"key":)" + keyJson + R"(,"state":"failed","owner":"o","heartbeat":1,"updated":2,"attempt":1})",
            false },
        DecodeCase { "unknownState",
            R"({"key":)" + keyJson + R"(,"state":"done","owner":"o","heartbeat":1,"updated":2,"attempt":1,"inUsePaths":[]})", false },
        DecodeCase { "twoAcknowledgments",
            R"({"key":)" + keyJson
                + R"(,"state":"running","owner":"o","heartbeat":1,"updated":2,"attempt":1,"inUsePaths":[],"acknowledgment":{"opened":{},"failed":{"category":"x"}}})",
            false }),
    [](const auto& info) { return info.param.name; });

TEST(StepRecordJson, RoundTripsEveryField)
{
    StepRecord record;
    record.key = sampleKey();
    record.state = StepState::succeeded;
    record.owner = "o.execution.X";
    // The fractions .125, .5 and .25 are exact in binary, so the decoded times can be compared for
    // equality.
    record.heartbeat = 787000000.125;
    record.updated = 787000001.5;
    record.attempt = 3;
    record.result = StepResult { { "a/b.png" }, "k/e/y", "https://x/y", "bucket", 42, 787000100.25 };
    record.verified = 787000002;
    record.inUsePaths = { "in/use" };
    record.acknowledgment = HandoffAcknowledgment::opened();
    EXPECT_EQ(StepRecord::decode(record.encode()), record);
    // Unset optional fields, such as the error here, must be left out of the JSON rather than
    // written as null.
    EXPECT_EQ(record.encode().find("null"), std::string::npos);
}

}
