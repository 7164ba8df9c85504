/*
 * Checks how a job gives its execution slot back while it asks the user something and takes one
 * again afterwards. The first tests drive JobExecutionContext::withUserInteraction with callbacks
 * that write into a log, so the order of release, body and acquire can be compared as a list of
 * words. The later ones use real ExecutionSlots, where the number of running jobs in a lane is the
 * shared state that must come back to its old value. The gate is not handed its context or token:
 * it finds them through Binding objects, which must be alive when it is called.
 */
#include "KivoCore/Jobs/ExecutionSlots.h"
#include "KivoCore/Jobs/JobExecutionContext.h"

#include "Platform/CancelledError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kivo {
namespace {

struct GateLog {
    std::vector<std::string> calls;
    bool acquireFails = false;

    // The callbacks capture this object, so the GateLog must stay in place and outlive the
    // contexts made from it. The word "acquire" is logged before the throw, which is why the
    // failing case still lists it.
    JobExecutionContext context(JobExecutionContext::InteractionPolicy policy)
    {
        return JobExecutionContext(policy, [this] { calls.push_back("release"); }, [this] {
            calls.push_back("acquire");
            if (acquireFails)
                throw Error("No slot.");
        });
    }
};

using Policy = JobExecutionContext::InteractionPolicy;

TEST(InteractionGate, OutsideAJobTheBodyJustRuns)
{
    EXPECT_EQ(JobExecutionContext::withUserInteraction([] { return 7; }), 7);
    // With no context bound, cancellation is still looked at after the body: the body cancels the
    // token itself, so it has run to its end when the call throws.
    CancellationToken token;
    CurrentTask::Binding task(token);
    bool ran = false;
    EXPECT_THROW(JobExecutionContext::withUserInteraction([&] { ran = true; token.cancel(); }), CancelledError);
    EXPECT_TRUE(ran);
}

TEST(InteractionGate, PoliciesOutcomesAndCancellationDecideReleaseAndAcquire)
{
    enum class Body { succeeds, fails, cancelsTask };
    struct Case {
        const char* name;
        Policy policy;
        Body body;
        bool cancelledBefore;
        bool acquireFails;
        // Empty where the gate must refuse before it gives the slot back. A list that ends in
        // "body" means that a body which failed or cancelled does not take the slot again.
        std::vector<std::string> calls;
        const char* error; // none: the body's value comes back
    };
    const Case cases[] = {
        { "interactive success", Policy::interactive, Body::succeeds, false, false, { "release", "body", "acquire" }, nullptr },
        { "non-interactive", Policy::nonInteractive, Body::succeeds, false, false, {}, "This invocation cannot show interactive UI." },
        { "body fails", Policy::interactive, Body::fails, false, false, { "release", "body" }, "Body failed." },
        { "cancelled before", Policy::interactive, Body::succeeds, true, false, {}, "The operation was cancelled." },
        { "cancelled in body", Policy::interactive, Body::cancelsTask, false, false, { "release", "body" }, "The operation was cancelled." },
        { "acquire fails", Policy::interactive, Body::succeeds, false, true, { "release", "body", "acquire" }, "No slot." },
    };
    for (const Case& c : cases) {
        GateLog log;
        log.acquireFails = c.acquireFails;
        CancellationToken token;
        if (c.cancelledBefore)
            token.cancel();
        CurrentTask::Binding task(token);
        JobExecutionContext::Binding bound(log.context(c.policy));
        try {
            int value = JobExecutionContext::withUserInteraction([&] {
                log.calls.push_back("body");
                // The context is unbound while the body runs, because the job holds no slot then.
                // This is also what lets a nested gate run its body directly.
                EXPECT_FALSE(JobExecutionContext::current().has_value()) << c.name;
                if (c.body == Body::fails)
                    throw Error("Body failed.");
                if (c.body == Body::cancelsTask)
                    token.cancel();
                return 42;
            });
            // Reached only when nothing was thrown, so a case that expects an error fails here.
            EXPECT_EQ(c.error, nullptr) << c.name;
            EXPECT_EQ(value, 42);
        } catch (const Error& error) {
            // An assertion that ends the test, because the next check compares with c.error and
            // needs it not to be null. Cancellation lands in this handler too.
            ASSERT_NE(c.error, nullptr) << c.name << ": " << error.message();
            EXPECT_EQ(error.message(), c.error) << c.name;
        }
        EXPECT_EQ(log.calls, c.calls) << c.name;
        EXPECT_TRUE(JobExecutionContext::current().has_value()) << c.name << ": the binding came back";
    }
}

TEST(InteractionGate, NestedGateRunsItsBodyDirectly)
{
    GateLog log;
    JobExecutionContext::Binding bound(log.context(Policy::interactive));
    JobExecutionContext::withUserInteraction([&] {
        // The outer gate has unbound the context, so the inner one finds none and neither releases
        // nor acquires. The log therefore holds one pair of calls around "inner", not two.
        JobExecutionContext::withUserInteraction([&] { log.calls.push_back("inner"); });
    });
    EXPECT_EQ(log.calls, (std::vector<std::string> { "release", "inner", "acquire" }));
}

TEST(ExecutionSlots, LaneSlotGoesBackExactlyOnce)
{
    ExecutionSlots lanes(8);
    LaneSlot slot = lanes.acquire(JobExecutionLane::video);
    EXPECT_EQ(lanes.running(JobExecutionLane::video), 1);
    EXPECT_FALSE(lanes.tryAcquire(JobExecutionLane::video).has_value());
    slot.release();
    // The second release and the move of an emptied slot must leave the count at 0, not below it.
    slot.release();
    LaneSlot moved = std::move(slot);
    EXPECT_EQ(lanes.running(JobExecutionLane::video), 0);
    {
        // The context takes the slot over, and whatever it holds at the end of this block goes
        // back with it.
        JobExecutionContext context = lanes.contextForJob(lanes.acquire(JobExecutionLane::video), JobExecutionLane::video, Policy::interactive);
        context.release();
        context.release(); // a second release finds no slot
        EXPECT_EQ(lanes.running(JobExecutionLane::video), 0);
        context.acquire();
        EXPECT_EQ(lanes.running(JobExecutionLane::video), 1);
    }
    EXPECT_EQ(lanes.running(JobExecutionLane::video), 0) << "the job's end gave its slot back";
}

TEST(ExecutionSlots, EightJobsAskingTheUserNeverOverfillALane)
{
    ExecutionSlots lanes(8); // the local lane takes two jobs
    const int limit = lanes.limit(JobExecutionLane::local);
    ASSERT_EQ(limit, 2);
    std::atomic<int> working { 0 };
    std::atomic<int> mostWorking { 0 };
    std::atomic<int> asked { 0 };
    auto work = [&] {
        int now = ++working;
        int seen = mostWorking.load();
        // Raises the maximum without a lock. A failed exchange reloads seen with the current
        // maximum, so the loop ends once now is stored or another thread has stored a value at
        // least as high.
        while (now > seen && !mostWorking.compare_exchange_weak(seen, now)) { }
        // Gives other threads a chance to run while this one is still counted, so that an
        // overfilled lane would show.
        std::this_thread::yield();
        --working;
    };
    std::vector<std::thread> jobs;
    for (int job = 0; job < 8; ++job) {
        jobs.emplace_back([&, job] {
            JobExecutionContext context = lanes.contextForJob(lanes.acquire(JobExecutionLane::local), JobExecutionLane::local, Policy::interactive);
            JobExecutionContext::Binding bound(context);
            for (int round = 0; round < 50; ++round) {
                work();
                JobExecutionContext::withUserInteraction([&] { ++asked; });
                work();
                if (job % 2 && round == 25) {
                    // Half the jobs fail while released: their end must not give back a slot they no longer hold.
                    try {
                        JobExecutionContext::withUserInteraction([&] { throw Error("The chooser failed."); });
                    } catch (const Error&) {
                        // The slot was given back before the body threw and was not taken again,
                        // so the context ends here with nothing to return.
                        return;
                    }
                }
            }
        });
    }
    for (auto& job : jobs)
        job.join();
    // An upper bound only: the scheduler may never let two jobs work at the same moment.
    EXPECT_LE(mostWorking.load(), limit);
    EXPECT_EQ(lanes.running(JobExecutionLane::local), 0);
    // Even jobs ask in all 50 rounds; odd ones ask in rounds 0 to 25, which is 26 times, and their
    // throwing body does not count. That makes 200 + 104 = 304.
    EXPECT_EQ(asked.load(), 4 * 50 + 4 * 26);
}

TEST(ExecutionSlots, WaitingForASlotEndsWhenTheJobIsCancelled)
{
    ExecutionSlots lanes(4);
    // Four processors give the local lane one slot, so this one fills it and the next acquire can
    // end only through the token.
    LaneSlot held = lanes.acquire(JobExecutionLane::local);
    CancellationToken token;
    std::thread canceller([&] { token.cancel(); });
    CurrentTask::Binding task(token);
    EXPECT_THROW(lanes.acquire(JobExecutionLane::local), CancelledError);
    canceller.join();
    // Only the held slot is counted; the acquire that was cancelled left nothing behind.
    EXPECT_EQ(lanes.running(JobExecutionLane::local), 1);
}

TEST(JobExecutionLane, LanesAndLimits)
{
    // The kind is the same for each id, so the lane is decided by the id alone.
    auto lane = [](const char* id) { return jobExecutionLane({ id, OperationKind::tool, "" }); };
    EXPECT_EQ(lane("video.compress"), JobExecutionLane::video);
    EXPECT_EQ(lane("action.upload"), JobExecutionLane::network);
    EXPECT_EQ(lane("action.filebin"), JobExecutionLane::network);
    EXPECT_EQ(lane("action.airdrop"), JobExecutionLane::local);
    EXPECT_EQ(lane("image.compress"), JobExecutionLane::local);
    const std::pair<int, int> local[] = { { 1, 1 }, { 4, 1 }, { 7, 1 }, { 8, 2 }, { 16, 2 } };
    for (auto [processors, jobs] : local)
        EXPECT_EQ(concurrencyLimit(JobExecutionLane::local, processors), jobs) << processors;
    // Sixteen processors still give one video job and a single one still gives two network jobs,
    // unlike the local lane, which goes from one to two at eight.
    EXPECT_EQ(concurrencyLimit(JobExecutionLane::video, 16), 1);
    EXPECT_EQ(concurrencyLimit(JobExecutionLane::network, 1), 2);
}

}
}
