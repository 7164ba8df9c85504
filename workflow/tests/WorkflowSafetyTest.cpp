// Leases, hand-off envelopes, the inbox sweep and the coordinator's sleeps under
// conditions other apps and the machine create: a sibling that renews only the
// keys it knows, a request ID that is not ours to trust, a link where the inbox
// was, and a suspend in the middle of a wait.
#include "WorkflowTestSupport.h"

#include "testsupport/TemporaryFolder.h"
#include "workflow/Retention.h"
#include "workflow/WorkflowEnvelope.h"
#include "workflow/WorkflowError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

class WorkflowSafetyTest : public testing::Test {
protected:
    WorkflowSafetyTest() { store->setChangeNotifier([] {}); }

    WorkflowEnvelope envelope(const std::string& requestID) const
    {
        WorkflowEnvelope e;
        e.requestID = requestID;
        e.workflowID = "6F1C3E2A-9B4D-4C1E-8A2B-3D4E5F607182";
        e.nonce = "n0nce";
        e.source = "app.kivo.KivoKit";
        e.operationID = "image.annotate";
        e.operationVersion = 1;
        e.inputs = { InputHandle::staged("in/shot.png") };
        e.optionsHash = "opts";
        e.created = store->now() - 10;
        e.expires = store->now() + 600;
        return e;
    }

    TemporaryFolder folder;
    TestTime time;
    std::shared_ptr<WorkflowStore> store = std::make_shared<WorkflowStore>(folder / "workflow.sqlite", time.wall(), time.uptime());
    StepKey key = sampleKey();
};

// A sibling app decodes the record, keeps the keys it does not know (our
// boot-time stamp among them) and writes back a fresh `heartbeat` only.
TEST_F(WorkflowSafetyTest, ASiblingsNewerHeartbeatOutvotesOurOlderBootTimeStamp)
{
    store->claim(key, "sibling-run");
    time.advance(50s);
    auto renewed = store->currentRecord(key);
    ASSERT_TRUE(renewed && renewed->leaseUptime);
    renewed->heartbeat = renewed->updated = store->now();
    store->transaction([&] { store->upsert(*renewed); });
    time.advance(20s); // 70 s after our stamp, 20 s after the sibling's heartbeat

    EXPECT_EQ(store->claim(key, "thief").kind, Claim::Kind::attached) << "the live step would run twice";

    time.advance(41s); // now the sibling's heartbeat has lapsed too
    EXPECT_EQ(store->claim(key, "heir").kind, Claim::Kind::acquired);
}

struct RequestIDCase {
    const char* name;
    std::string requestID;
};

class EnvelopeRequestID : public WorkflowSafetyTest, public testing::WithParamInterface<RequestIDCase> { };

TEST_P(EnvelopeRequestID, OnlyTheCanonicalUpperCaseUUIDIsDelivered)
{
    auto inbox = folder / "shared" / "inbox";
    std::filesystem::create_directories(inbox);
    auto e = envelope(GetParam().requestID);
    try {
        WorkflowEnvelope::deliver(e, inbox);
        ADD_FAILURE() << "delivered";
    } catch (const WorkflowError& error) {
        EXPECT_EQ(error.kind(), WorkflowError::Case::invalidEnvelope);
    }
    EXPECT_TRUE(std::filesystem::is_empty(inbox));
    EXPECT_FALSE(std::filesystem::exists(folder / "shared" / "escaped.json"));
}

INSTANTIATE_TEST_SUITE_P(Cases, EnvelopeRequestID,
    testing::Values(RequestIDCase { "escaping", "../escaped" },
        RequestIDCase { "lowerCase", "0b8e2c44-1f3a-4d5b-9c6d-7e8f90a1b2c3" },
        RequestIDCase { "braced", "{0B8E2C44-1F3A-4D5B-9C6D-7E8F90A1B2C3}" },
        RequestIDCase { "empty", "" }),
    [](const auto& info) { return info.param.name; });

TEST_F(WorkflowSafetyTest, ACanonicalRequestIDIsDeliveredAndConsumed)
{
    const std::string id = "0B8E2C44-1F3A-4D5B-9C6D-7E8F90A1B2C3";
    auto inbox = folder / "inbox";
    std::filesystem::create_directories(inbox);
    WorkflowEnvelope::deliver(envelope(id), inbox);
    EXPECT_EQ(WorkflowEnvelope::consume(id, "n0nce", KivoProductID::vesk, inbox, store->now()).requestID, id);
}

// Envelopes and step records come from other apps: nesting past the bound is
// refused as malformed, while the same record nested within it still decodes.
TEST_F(WorkflowSafetyTest, EnvelopesAndRecordsNestedTooDeeplyAreRefused)
{
    auto nestedWith = [](std::string text, int depth) {
        text.pop_back(); // the closing brace
        return text + ",\"extra\":" + std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']') + "}";
    };
    const std::string envelopeText = envelope("0B8E2C44-1F3A-4D5B-9C6D-7E8F90A1B2C3").encode();
    EXPECT_NO_THROW(WorkflowEnvelope::decode(nestedWith(envelopeText, 60)));
    EXPECT_THROW(WorkflowEnvelope::decode(nestedWith(envelopeText, 100'000)), EnvelopeDecodingError);

    store->claim(key, "a");
    const std::string recordText = store->currentRecord(key)->encode();
    EXPECT_NO_THROW(StepRecord::decode(nestedWith(recordText, 60)));
    EXPECT_THROW(StepRecord::decode(nestedWith(recordText, 65)), StepRecordDecodingError);
}

TEST_F(WorkflowSafetyTest, ADanglingLinkInPlaceOfTheInboxNeitherThrowsNorStopsTheSweep)
{
    auto staging = folder / "staging";
    std::filesystem::create_directories(staging);
    std::filesystem::create_directory_symlink(folder / "gone", folder / "inbox");
    EXPECT_NO_THROW(WorkflowEnvelope::sweepInbox(folder / "inbox", store->now()));

    // The store is still swept in the same pass: an old failed record goes.
    StepRecord old;
    old.key = key;
    old.state = StepState::failed;
    old.owner = "o";
    old.heartbeat = old.updated = store->now() - 8 * 86400;
    old.attempt = 1;
    store->transaction([&] { store->upsert(old); });
    EXPECT_NO_THROW(Retention::sweepPass(*store, staging, store->now(), {}));
    EXPECT_FALSE(store->currentRecord(key));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "inbox"));
}

// A suspend moves the boot-time clock on while the monotonic clock stands: the
// reading below jumps past the whole wait after the first slice, and the sleep
// must end then, not an hour of monotonic time later.
TEST(BootTimeSleeperTest, AWaitThatSpansASuspendEndsWhenItsTimeHasPassed)
{
    std::atomic<int> readings { 0 };
    BootTimeSleeper sleeper([&] { return readings++ < 2 ? 0ns : std::chrono::nanoseconds(1h); }, 1ms);
    TaskCancellation task;
    auto sleeping = std::async(std::launch::async, [&] { return sleeper.sleepFor(1h, task); });
    // The guard ends a sleeper that ignores the boot-time clock, so that it fails rather than hangs.
    if (sleeping.wait_for(30s) != std::future_status::ready)
        task.cancel();
    EXPECT_TRUE(sleeping.get()) << "the sleep waited on a clock that stops during suspend";
    EXPECT_GE(readings.load(), 3);
}

TEST(BootTimeSleeperTest, CancellingEndsTheWaitWithFalse)
{
    BootTimeSleeper sleeper([] { return 0ns; }, 1ms);
    TaskCancellation task;
    auto sleeping = std::async(std::launch::async, [&] { return sleeper.sleepFor(1h, task); });
    task.cancel();
    EXPECT_FALSE(sleeping.get());
}

}
