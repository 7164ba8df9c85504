/*
 * Checks how WorkflowLoopThreads hands threads to loops: one thread serves loops run one after
 * another, overlapping loops get separate threads, and join waits for the body to end. Where a
 * loop must still be running, it parks in a LoopThreadsGate; the test waits for the entries and
 * then releases it, so no sleeps are needed.
 */
#include "workflow/WorkflowLoopThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace kivo;

namespace {

// A loop that runs until released, as a renewal loop runs until its run is over.
struct LoopThreadsGate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int entered = 0;

    void enterAndWait()
    {
        std::unique_lock guard(lock);
        ++entered;
        // Loops and the test wait on the same condition variable with different predicates, so a
        // single notify could wake a parked loop instead of the test.
        changed.notify_all();
        changed.wait(guard, [&] { return open; });
    }
    void waitForEntries(int count)
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return entered >= count; });
    }
    void release()
    {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
};

}

TEST(WorkflowLoopThreads, LoopsOneAfterAnotherShareOneThread)
{
    WorkflowLoopThreads threads;
    std::thread::id first, second;
    // Joining before the next start keeps the loops from overlapping and orders the write to first
    // before the reads below.
    threads.start([&] { first = std::this_thread::get_id(); }).join();
    threads.start([&] { second = std::this_thread::get_id(); }).join();
    EXPECT_NE(first, std::thread::id());
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_EQ(first, second);
}

TEST(WorkflowLoopThreads, LoopsAtTheSameTimeRunOnThreadsOfTheirOwn)
{
    WorkflowLoopThreads threads;
    LoopThreadsGate gate;
    std::thread::id ids[2];
    auto one = threads.start([&] {
        ids[0] = std::this_thread::get_id();
        gate.enterAndWait();
    });
    auto two = threads.start([&] {
        ids[1] = std::this_thread::get_id();
        gate.enterAndWait();
    });
    // Both loops are inside at once: neither waits for the other's thread.
    gate.waitForEntries(2);
    gate.release();
    one.join();
    two.join();
    EXPECT_NE(ids[0], ids[1]);
}

TEST(WorkflowLoopThreads, JoinReturnsOnlyAfterTheLoopEnded)
{
    WorkflowLoopThreads threads;
    LoopThreadsGate gate;
    std::atomic<bool> ended { false };
    auto running = threads.start([&] {
        gate.enterAndWait();
        // Set after the gate, so a join that returned while the loop was parked would find it
        // false.
        ended = true;
    });
    gate.waitForEntries(1);
    // Released from another thread because this one goes on to block in join.
    std::thread releaser([&] { gate.release(); });
    running.join();
    EXPECT_TRUE(ended);
    releaser.join();
}
