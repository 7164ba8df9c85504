/*
 * Pins down timer behaviour on two clocks. The VirtualClock tests move time by hand with advance()
 * and can therefore expect exact firing times and orders. The SystemClock tests depend on real
 * time and a running Qt event loop, so they wait through runUntil() and check order, thread and
 * cancellation, not durations. In both, a timer lives as long as its TimerHandle, which is why the
 * tests keep handles in variables even when they do not use them again.
 */
#include "Platform/Clock.h"
#include "Platform/MainThread.h"
#include "Platform/VirtualClock.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <thread>

using namespace kivo;
using namespace std::chrono_literals;

namespace clockTestLocal {

// One row of the ordering table. The two expected lists run in parallel: entry k of each describes
// the k-th firing, and timers that are not due are missing from both.
struct OrderCase {
    const char* name;
    std::vector<int> delaysMs;
    std::chrono::milliseconds advanceBy;
    std::vector<int> expectedOrder;   // indices into delaysMs
    std::vector<int> expectedTimesMs; // now() seen by each firing, from the start
};

class VirtualClockOrder : public ::testing::TestWithParam<OrderCase> { };

}
using namespace clockTestLocal;

TEST_P(VirtualClockOrder, FiresDueTimersInDueOrderWithNowAtEachDueTime)
{
    const auto& row = GetParam();
    VirtualClock clock;
    const auto start = clock.now();
    std::vector<int> order;
    std::vector<int> times;
    // Dropping a handle cancels its timer, so they are held here until after the advance.
    std::vector<TimerHandle> handles;
    for (std::size_t i = 0; i < row.delaysMs.size(); ++i) {
        // The index is captured by value because the loop variable changes; the lists and the
        // clock are shared by reference.
        handles.push_back(clock.schedule(std::chrono::milliseconds(row.delaysMs[i]), [&, i] {
            order.push_back(static_cast<int>(i));
            times.push_back(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count()));
        }));
    }
    clock.advance(row.advanceBy);
    EXPECT_EQ(order, row.expectedOrder);
    EXPECT_EQ(times, row.expectedTimesMs);
    // Time ends at the full step, not at the last firing: in "notYetDue" the timer fires at 5 and
    // the clock stops at 49.
    EXPECT_EQ(clock.now() - start, row.advanceBy);
}

// In the tie case the delays 20, 10, 20, 10 fire as 1 and 3 at 10 ms, then 0 and 2 at 20 ms, so
// equal due times keep scheduling order. A delay of -5 counts as due now and fires at 0, even when
// advancing by nothing.
INSTANTIATE_TEST_SUITE_P(Cases, VirtualClockOrder,
    ::testing::Values(OrderCase { "sorted", { 10, 20, 30 }, 30ms, { 0, 1, 2 }, { 10, 20, 30 } },
        OrderCase { "reversed", { 30, 20, 10 }, 100ms, { 2, 1, 0 }, { 10, 20, 30 } },
        OrderCase { "tiesInSchedulingOrder", { 20, 10, 20, 10 }, 20ms, { 1, 3, 0, 2 }, { 10, 10, 20, 20 } },
        OrderCase { "notYetDue", { 5, 50 }, 49ms, { 0 }, { 5 } },
        OrderCase { "zeroAndNegativeDelayFireAtOnce", { 0, -5 }, 0ms, { 0, 1 }, { 0, 0 } },
        OrderCase { "nothingDue", { 100 }, 99ms, {}, {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualClock, TimerFiresExactlyWhenTimeReachesItAcrossSeveralAdvances)
{
    VirtualClock clock;
    int fired = 0;
    auto handle = clock.schedule(50ms, [&] { ++fired; });
    clock.advance(30ms);
    // 30 + 19 = 49 ms, one short of the due time; the next millisecond reaches it exactly.
    clock.advance(19ms);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(clock.pendingTimerCount(), 1u);
    clock.advance(1ms);
    EXPECT_EQ(fired, 1);
    clock.advance(1h);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST(VirtualClock, RepeatingTimerReArmsFromItsDueTime)
{
    VirtualClock clock;
    const auto start = clock.now();
    std::vector<Clock::Duration> firings;
    auto handle = clock.scheduleRepeating(10ms, [&] { firings.push_back(clock.now() - start); });
    clock.advance(35ms);
    EXPECT_EQ(firings, (std::vector<Clock::Duration> { 10ms, 20ms, 30ms }));
    // The clock stands at 35 and the next firing is due at 30 + 10 = 40, so 5 ms are enough.
    // Counting from the end of the last advance would put it at 45 and miss.
    clock.advance(5ms);
    EXPECT_EQ(firings.size(), 4u);
    EXPECT_EQ(firings.back(), 40ms);
    handle.cancel();
    clock.advance(100ms);
    EXPECT_EQ(firings.size(), 4u);
}

TEST(VirtualClock, RepeatingTimersInterleaveWithOneShots)
{
    VirtualClock clock;
    std::string trace;
    auto tick = clock.scheduleRepeating(10ms, [&] { trace += "t"; });
    auto once = clock.schedule(25ms, [&] { trace += "O"; });
    clock.advance(40ms);
    // The ticks come at 10, 20, 30 and 40, the one-shot at 25. The tick due exactly at the end of
    // the window is included.
    EXPECT_EQ(trace, "ttOtt");
}

TEST(VirtualClock, TimersScheduledWhileAdvancingFireWhenDueInsideTheWindow)
{
    VirtualClock clock;
    const auto start = clock.now();
    std::vector<std::pair<std::string, Clock::Duration>> trace;
    // Both handles are declared outside the callback; as locals in it they would be destroyed on
    // return and cancel the new timers.
    TimerHandle inner;
    TimerHandle late;
    auto outer = clock.schedule(10ms, [&] {
        trace.push_back({ "outer", clock.now() - start });
        // Inside a callback the clock reads the due time, 10 ms, so this timer is due at 15,
        // within the running advance to 20. The late one is due at 60 and needs the second
        // advance.
        inner = clock.schedule(5ms, [&] { trace.push_back({ "inner", clock.now() - start }); });
        late = clock.schedule(50ms, [&] { trace.push_back({ "late", clock.now() - start }); });
    });
    clock.advance(20ms);
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0], (std::pair<std::string, Clock::Duration> { "outer", 10ms }));
    EXPECT_EQ(trace[1], (std::pair<std::string, Clock::Duration> { "inner", 15ms }));
    clock.advance(40ms);
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[2], (std::pair<std::string, Clock::Duration> { "late", 60ms }));
}

TEST(VirtualClock, CancellingFromInsideCallbacksIsSafe)
{
    VirtualClock clock;
    std::string trace;
    // Declared ahead of the timers so the callbacks can capture them by reference and find the
    // handles assigned later.
    TimerHandle b;
    TimerHandle self;
    auto a = clock.schedule(10ms, [&] {
        trace += "a";
        b.cancel();
    });
    b = clock.schedule(20ms, [&] { trace += "b"; });
    self = clock.scheduleRepeating(5ms, [&] {
        trace += "s";
        self.cancel(); // a repeating timer stopping itself
    });
    clock.advance(100ms);
    // The repeating timer runs at 5 ms and stops itself; at 10 ms the first one-shot cancels the
    // other before its turn at 20.
    EXPECT_EQ(trace, "sa");
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST(VirtualClock, ReplacingTheHandleInsideItsOwnCallbackKeepsTheNewTimer)
{
    VirtualClock clock;
    int fired = 0;
    TimerHandle handle;
    std::function<void()> rearm = [&] {
        ++fired;
        // Move-assigning cancels the running timer (destroying its action) while it runs.
        handle = clock.schedule(10ms, rearm);
    };
    // The clock is given a copy of rearm, so destroying the running timer's action leaves the
    // original for the next round. Firings at 10, 20 and 30 ms leave one timer due at 40.
    handle = clock.schedule(10ms, rearm);
    clock.advance(35ms);
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(clock.pendingTimerCount(), 1u);
}

TEST(VirtualClock, DroppingTheHandleCancels)
{
    VirtualClock clock;
    int fired = 0;
    {
        auto handle = clock.schedule(10ms, [&] { ++fired; });
        EXPECT_TRUE(handle.isActive());
    }
    clock.advance(20ms);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST(VirtualClock, HandleOutlivingTheClockCancelsHarmlessly)
{
    // Declared outside the block so that it outlives the clock; the second cancel shows that
    // repeating it changes nothing.
    TimerHandle handle;
    {
        VirtualClock clock;
        handle = clock.schedule(10ms, [] { });
    }
    handle.cancel();
    handle.cancel();
    EXPECT_FALSE(handle.isActive());
}

TEST(VirtualClock, WallClockMovesWithTimeAndCanStepAlone)
{
    VirtualClock clock;
    const auto wall = clock.wallNow();
    const auto mono = clock.now();
    Clock::WallTime wallInside;
    auto handle = clock.schedule(10ms, [&] { wallInside = clock.wallNow(); });
    clock.advance(25ms);
    // The callback sees the wall time of its own due moment, 10 ms in, and not that of the end of
    // the advance.
    EXPECT_EQ(wallInside - wall, 10ms);
    EXPECT_EQ(clock.wallNow() - wall, 25ms);

    clock.setWallNow(wall - 24h); // the user turns the date back
    EXPECT_EQ(clock.now() - mono, 25ms);
    // After the step back, wall time goes on from its new value, while monotonic time was left at
    // 25 ms.
    clock.advance(5ms);
    EXPECT_EQ(clock.wallNow(), wall - 24h + 5ms);
}

// The real clock needs an event loop: these run one until the timer reports back.
namespace {
// Runs the loop until done() holds, asking about once a millisecond. After ten seconds the guard
// quits the loop as well, so the closing call to done() is what tells success from a timeout.
bool runUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(10000); // a failsafe, not a timing assertion
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    // A condition that already holds returns without entering the loop.
    if (!done())
        loop.exec();
    return done();
}
}

TEST(SystemClock, FiresOnTheMainThreadAndNeverAfterCancel)
{
    auto& clock = Clock::system();
    bool cancelledFired = false;
    bool fired = false;
    bool onMain = false;
    // Due before the second timer, so by the time that one has fired, a cancel that had not worked
    // would be expected to show.
    auto cancelled = clock.schedule(1ms, [&] { cancelledFired = true; });
    cancelled.cancel();
    auto handle = clock.schedule(2ms, [&] {
        fired = true;
        onMain = MainThread::isCurrent();
    });
    ASSERT_TRUE(runUntil([&] { return fired; }));
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(cancelledFired);
    handle.cancel(); // after it fired: harmless
}

TEST(SystemClock, TimerScheduledFromAWorkerFiresOnTheMainThread)
{
    bool fired = false;
    bool onMain = false;
    TimerHandle handle;
    // Joining before the wait makes the handle assigned in the worker visible here and ends the
    // worker, so it cannot be the thread that runs the action.
    std::thread([&] {
        handle = Clock::system().schedule(1ms, [&] {
            fired = true;
            onMain = MainThread::isCurrent();
        });
    }).join();
    ASSERT_TRUE(runUntil([&] { return fired; }));
    EXPECT_TRUE(onMain);
}

TEST(SystemClock, RepeatingTimerStopsWhenItsHandleIsDropped)
{
    int count = 0;
    // Held through a pointer so that reset() destroys the handle at a chosen point, without a call
    // to cancel().
    auto handle = std::make_unique<TimerHandle>(Clock::system().scheduleRepeating(1ms, [&] {
        ++count;
    }));
    ASSERT_TRUE(runUntil([&] { return count >= 3; }));
    handle.reset();
    const int atDrop = count;
    bool later = false;
    // Waiting 5 ms gives a surviving 1 ms timer several chances to raise the count.
    auto marker = Clock::system().schedule(5ms, [&] { later = true; });
    ASSERT_TRUE(runUntil([&] { return later; }));
    EXPECT_EQ(count, atDrop);
}

TEST(SystemClock, NowIsMonotonic)
{
    auto first = Clock::system().now();
    auto second = Clock::system().now();
    // Two close reads may return the same instant, so equality is allowed.
    EXPECT_LE(first, second);
}

TEST(VirtualClock, AdvancingFromInsideAnActionNeverMovesTimeBack)
{
    VirtualClock clock;
    const auto start = clock.now();
    int fired = 0;
    auto later = clock.schedule(40ms, [&] { ++fired; });
    // This action runs at 5 ms and moves the clock to 55, firing the 40 ms timer on the way. The
    // outer advance was heading for 10, which is now behind, so it must leave the time at 55.
    auto nested = clock.schedule(5ms, [&] { clock.advance(50ms); });
    clock.advance(10ms);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(clock.now() - start, 55ms);
}
