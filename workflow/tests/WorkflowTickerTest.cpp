#include "workflow/WorkflowTicker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace kivo;
using namespace std::chrono_literals;

// Steps subscribe for as long as they wait; a busy process makes and drops
// subscriptions many times a second. The tick must keep its 250 ms pace through
// that: neither a tick for every new subscription nor a timer pushed further away
// by each of them (after which a waiter would hear nothing for minutes).
TEST(WorkflowTickerPace, SubscriptionsComingAndGoingNeitherTickNorHoldBackTheTimer)
{
    auto& ticker = WorkflowTicker::shared();
    std::mutex lock;
    std::condition_variable ticked;
    int ticks = 0;
    auto watch = ticker.subscribe([&] {
        {
            std::lock_guard guard(lock);
            ++ticks;
        }
        ticked.notify_all();
    });

    const auto start = std::chrono::steady_clock::now();
    int churned = 0;
    while (std::chrono::steady_clock::now() - start < 1s) {
        ticker.unsubscribe(ticker.subscribe([] { }));
        ++churned;
        std::this_thread::yield();
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int during = 0;
    {
        std::lock_guard guard(lock);
        during = ticks;
    }
    EXPECT_LE(during, int(elapsed / 0.25) + 2) << churned << " subscriptions in " << elapsed << " s";

    std::unique_lock guard(lock);
    const bool tickedAfter = ticked.wait_for(guard, 10s, [&] { return ticks > during; });
    guard.unlock();
    EXPECT_TRUE(tickedAfter) << "no tick within 10 s after " << churned << " subscriptions";
    ticker.unsubscribe(watch);
}

// A step that subscribes just after the last one left, while the ticker still
// times the tick it began for that one, must get that tick (or the next): the
// thread is not woken for it and must not go idle with a subscriber present.
TEST(WorkflowTickerPace, ASubscriberArrivingAfterTheLastOneLeftIsStillTicked)
{
    auto& ticker = WorkflowTicker::shared();
    for (int round = 0; round < 3; ++round) {
        std::mutex lock;
        std::condition_variable ticked;
        int ticks = 0;
        auto count = [&] {
            {
                std::lock_guard guard(lock);
                ++ticks;
            }
            ticked.notify_all();
        };
        auto first = ticker.subscribe(count);
        bool firstTicked = false;
        {
            std::unique_lock guard(lock);
            firstTicked = ticked.wait_for(guard, 10s, [&] { return ticks > 0; });
            ticks = 0;
        }
        // The ticker now times its next tick; nobody is subscribed for a moment.
        ticker.unsubscribe(first);
        ASSERT_TRUE(firstTicked) << "round " << round << ": no first tick";
        auto second = ticker.subscribe(count);
        std::unique_lock guard(lock);
        const bool tickedAgain = ticked.wait_for(guard, 10s, [&] { return ticks > 0; });
        guard.unlock();
        ticker.unsubscribe(second);
        EXPECT_TRUE(tickedAgain) << "round " << round << ": the newcomer was never ticked";
    }
}
