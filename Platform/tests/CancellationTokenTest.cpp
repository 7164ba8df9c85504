#include "Platform/CancellationToken.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace kivo;

// A waiter blocks on the token itself: cancelling from another thread wakes a
// wait of an hour at once (the test would hang, not pass, if it did not).
TEST(CancellationToken, CancellingWakesABlockedWaiter)
{
    CancellationToken token;
    EXPECT_FALSE(token.waitFor(std::chrono::milliseconds(0)));
    std::promise<void> waiting;
    auto waiter = std::async(std::launch::async, [&] {
        waiting.set_value();
        return token.waitFor(std::chrono::hours(1));
    });
    waiting.get_future().wait();
    CancellationToken copy = token; // copies share the flag and its waiters
    copy.cancel();
    EXPECT_TRUE(waiter.get());
    EXPECT_TRUE(token.isCancelled());
    EXPECT_TRUE(token.waitFor(std::chrono::hours(1))) << "a cancelled token does not block";
}

// Wakers let a wait of another kind end: each runs once, on the cancelling
// thread; one removed first never runs; one added after the cancel runs at once.
TEST(CancellationToken, WakersRunOnceAndNotAfterRemoval)
{
    CancellationToken token;
    std::vector<std::string> calls;
    const std::thread::id here = std::this_thread::get_id();
    token.addWaker([&] { calls.push_back(std::this_thread::get_id() == here ? "first here" : "first elsewhere"); });
    auto removed = token.addWaker([&] { calls.push_back("removed"); });
    token.removeWaker(removed);
    {
        CancellationToken::WakerScope scoped(token, [&] { calls.push_back("scope ended"); });
    }
    token.cancel();
    token.cancel();
    EXPECT_EQ(calls, (std::vector<std::string> { "first here" }));
    token.addWaker([&] { calls.push_back("late"); });
    EXPECT_EQ(calls, (std::vector<std::string> { "first here", "late" }));
}
