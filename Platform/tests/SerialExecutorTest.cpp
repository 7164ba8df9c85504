/*
 * Checks the hand-over of work between threads: SerialExecutor runs jobs in order on a worker,
 * MainThread queues completions for the main thread, and Generation tells whether a completion
 * still matters. Most tests post work, call waitUntilIdle to let the worker finish, then call
 * drainForTesting to run what was queued for the main thread. That order matters, because a drain
 * made too early could miss a completion not yet posted. Results are kept in plain locals that the
 * test reads after those waits.
 */
#include "Platform/Generation.h"
#include "Platform/MainThread.h"
#include "Platform/SerialExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace kivo;

TEST(SerialExecutor, RunsJobsOneAtATimeInPostedOrderOnItsOwnThread)
{
    SerialExecutor executor("order");
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::atomic<int> running { 0 };
    std::atomic<int> overlap { 0 };
    for (int i = 0; i < 500; ++i) {
        executor.post([&, i] {
            // fetch_add returns the count before this job, so anything but 0 means that another
            // job was still inside.
            if (running.fetch_add(1) != 0)
                ++overlap;
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            EXPECT_TRUE(executor.isCurrent());
            running.fetch_sub(1);
        });
    }
    // The vectors have no lock, so they may be read only after this wait. They are also declared
    // after the executor and destroyed before it, so no job may still be pending when the test
    // ends.
    executor.waitUntilIdle();

    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(overlap.load(), 0);
    for (auto id : threads)
        EXPECT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_FALSE(executor.isCurrent());
    EXPECT_EQ(executor.name(), "order");
}

TEST(SerialExecutor, JobsPostedFromManyThreadsAllRunAndKeepEachPostersOrder)
{
    SerialExecutor executor("posters");
    std::mutex mutex;
    std::vector<std::vector<int>> seen(4);
    std::vector<std::thread> posters;
    for (int poster = 0; poster < 4; ++poster) {
        posters.emplace_back([&, poster] {
            for (int i = 0; i < 200; ++i)
                executor.post([&, poster, i] {
                    std::lock_guard guard(mutex);
                    seen[poster].push_back(i);
                });
        });
    }
    // The posters must be joined first: the executor can be idle for a moment while a poster still
    // has jobs to add.
    for (auto& thread : posters)
        thread.join();
    executor.waitUntilIdle();
    // How the four posters interleave is left open; each list must hold its own 0 to 199 in order.
    for (const auto& list : seen) {
        ASSERT_EQ(list.size(), 200u);
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(list[i], i);
    }
}

// A job that fails in its own way: a standard exception, a thrown int, or an empty std::function,
// whose call throws std::bad_function_call.
struct ThrowingJob {
    const char* name;
    std::function<void()> job;
};

class SerialExecutorThrowing : public ::testing::TestWithParam<ThrowingJob> { };

TEST_P(SerialExecutorThrowing, AJobThatThrowsDoesNotStopTheJobsAfterIt)
{
    SerialExecutor executor("throwing");
    std::vector<int> ran;
    executor.post([&] { ran.push_back(1); });
    executor.post(GetParam().job);
    executor.post([&] { ran.push_back(2); });
    // The second throw shows that the worker outlives more than one failure.
    executor.post(GetParam().job);
    executor.post([&] { ran.push_back(3); });
    executor.waitUntilIdle();
    EXPECT_EQ(ran, (std::vector<int> { 1, 2, 3 }));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SerialExecutorThrowing,
    ::testing::Values(ThrowingJob { "runtimeError", [] { throw std::runtime_error("boom"); } },
        ThrowingJob { "logicError", [] { throw std::out_of_range("index"); } },
        ThrowingJob { "notAnException", [] { throw 42; } },
        ThrowingJob { "emptyFunction", std::function<void()>() }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SerialExecutor, DestroyingFinishesEveryQueuedJob)
{
    std::atomic<int> finished { 0 };
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    {
        // The gate must open before this scope ends: a destructor that finishes the queue would
        // otherwise wait for ever on the first job. The counter is declared outside, so it
        // outlives the jobs that increase it.
        SerialExecutor executor("drain");
        executor.post([opened] { opened.wait(); });
        for (int i = 0; i < 50; ++i)
            executor.post([&] { ++finished; });
        // The worker is still held at the gate: all fifty jobs are queued when
        // destruction begins.
        gate.set_value();
    }
    EXPECT_EQ(finished.load(), 50);
}

TEST(SerialExecutor, WaitUntilIdleFromItsOwnJobDoesNotDeadlock)
{
    SerialExecutor executor("self-wait");
    bool done = false;
    executor.post([&] {
        // Here the worker waits on itself. The running job can't end before this call returns, so
        // the call must not count it as work to wait for.
        executor.waitUntilIdle();
        done = true;
    });
    executor.waitUntilIdle();
    EXPECT_TRUE(done);
}

TEST(SerialExecutor, RunHandsTheResultToTheMainThread)
{
    SerialExecutor executor("run");
    std::thread::id jobThread;
    std::optional<std::string> delivered;
    bool deliveredOnMain = false;
    // The first function runs on the executor; the second receives its result on the main thread.
    executor.run<std::string>(
        [&] {
            jobThread = std::this_thread::get_id();
            return std::string("result");
        },
        [&](std::string result) {
            delivered = result;
            deliveredOnMain = MainThread::isCurrent();
        });
    executor.waitUntilIdle();
    // The completion is queued for the main thread, not run on the worker.
    EXPECT_FALSE(delivered.has_value());
    // The idle wait covers the worker's side only; the completion runs here, on the thread that
    // drains.
    MainThread::drainForTesting();
    ASSERT_EQ(delivered, "result");
    EXPECT_TRUE(deliveredOnMain);
    EXPECT_NE(jobThread, std::this_thread::get_id());
}

TEST(SerialExecutor, ResultsWithoutADefaultConstructorOrCopyArriveWhole)
{
    struct MoveOnly {
        explicit MoveOnly(int v) : value(std::make_unique<int>(v)) { }
        std::unique_ptr<int> value;
    };
    SerialExecutor executor("move-only");
    int got = 0;
    executor.run<std::shared_ptr<MoveOnly>>([] { return std::make_shared<MoveOnly>(7); },
        [&](std::shared_ptr<MoveOnly> result) { got = *result->value; });
    executor.waitUntilIdle();
    MainThread::drainForTesting();
    EXPECT_EQ(got, 7);
}

TEST(MainThread, KnowsWhichThreadIsMain)
{
    EXPECT_TRUE(MainThread::isCurrent());
    // Starts true, so the test passes only if the thread really stored a false.
    bool onWorker = true;
    std::thread([&] { onWorker = MainThread::isCurrent(); }).join();
    EXPECT_FALSE(onWorker);
}

TEST(MainThread, DrainRunsWorkPostedFromOtherThreadsAndWorkThatPostsMore)
{
    std::vector<std::string> ran;
    std::thread([&] {
        MainThread::post([&] {
            EXPECT_TRUE(MainThread::isCurrent());
            ran.push_back("first");
            MainThread::post([&] {
                ran.push_back("second");
                MainThread::post([&] { ran.push_back("third"); });
            });
        });
    }).join();
    EXPECT_TRUE(ran.empty());
    // One drain must also run what is posted while it is draining: "first" posts "second", which
    // posts "third".
    MainThread::drainForTesting();
    EXPECT_EQ(ran, (std::vector<std::string> { "first", "second", "third" }));
}

TEST(MainThread, PostedWorkRunsInPostedOrder)
{
    std::vector<int> ran;
    for (int i = 0; i < 100; ++i)
        MainThread::post([&, i] { ran.push_back(i); });
    MainThread::drainForTesting();
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(ran[i], i);
}

// The pattern every controller follows: a completion that arrives after newer
// work began is dropped.
TEST(Generation, CompletionsOfSupersededWorkAreDropped)
{
    SerialExecutor executor("generation");
    Generation generation;
    std::vector<int> applied;
    // Takes a new ticket, which supersedes the earlier ones, and runs a job that returns the
    // value. The ticket is compared when the completion runs on the main thread, not when the job
    // does.
    auto start = [&](int value) {
        auto ticket = generation.begin();
        executor.run<int>([value] { return value; },
            [&, ticket](int result) {
                if (generation.isCurrent(ticket))
                    applied.push_back(result);
            });
    };
    // All three jobs run and queue their completions, but by the time of the drain only the third
    // ticket is current, so 1 and 2 are dropped.
    start(1);
    start(2);
    start(3);
    executor.waitUntilIdle();
    MainThread::drainForTesting();
    EXPECT_EQ(applied, (std::vector<int> { 3 }));

    start(4);
    generation.invalidate(); // e.g. the window closed
    executor.waitUntilIdle();
    MainThread::drainForTesting();
    // The 3 is left from the first round; the 4 was dropped although no newer work had begun.
    EXPECT_EQ(applied, (std::vector<int> { 3 }));
}

TEST(Generation, TicketsAreDistinctAcrossThreads)
{
    Generation generation;
    std::vector<std::vector<Generation::Ticket>> tickets(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread appends only to its own list, and the outer vector is never resized, so
            // no lock is needed.
            for (int i = 0; i < 1000; ++i)
                tickets[t].push_back(generation.begin());
        });
    for (auto& thread : threads)
        thread.join();
    std::set<Generation::Ticket> all;
    for (const auto& list : tickets)
        all.insert(list.begin(), list.end());
    // The set merges duplicates, so 4 x 1000 tickets give 4000 only if no two are equal.
    EXPECT_EQ(all.size(), 4000u);
    // The largest ticket must be the current one, so tickets have to grow with each begin.
    EXPECT_TRUE(generation.isCurrent(*all.rbegin()));
}

TEST(SerialExecutor, MayBeDestroyedFromItsOwnJob)
{
    // Owned by the first job, which deletes it; the test must not delete it again.
    auto* executor = new SerialExecutor("self-destroy");
    std::promise<void> finished;
    std::atomic<int> after { 0 };
    std::promise<void> gate;
    // Held at the gate until everything is posted: no post may reach a deleted executor.
    executor->post([executor, opened = gate.get_future().share()] {
        opened.wait();
        delete executor;
    });
    // Queued behind the job that destroys the executor: still run, on the worker.
    executor->post([&] { ++after; });
    executor->post([&] { finished.set_value(); });
    gate.set_value();
    // The executor may already be gone, so waitUntilIdle can't be used here. The last job fulfils
    // the promise, and by posted order the counter was increased before it.
    finished.get_future().wait();
    EXPECT_EQ(after.load(), 1);
}
