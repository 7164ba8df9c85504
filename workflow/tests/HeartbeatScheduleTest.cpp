#include "WorkflowTestSupport.h"

#include "workflow/HeartbeatSchedule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace heartbeatScheduleTestLocal {

// Which run was renewed at which virtual second, and on which thread.
class RenewalLog {
public:
    HeartbeatSchedule::Renew renewing(TestTime& time, std::string name, bool goOn = true)
    {
        return [this, &time, name, goOn] {
            std::lock_guard guard(m_lock);
            m_entries.push_back(name + "@" + std::to_string(seconds(time)));
            m_threads.push_back(std::this_thread::get_id());
            return goOn;
        };
    }
    std::vector<std::string> entries()
    {
        std::lock_guard guard(m_lock);
        return m_entries;
    }
    std::vector<std::thread::id> threads()
    {
        std::lock_guard guard(m_lock);
        return m_threads;
    }
    static long seconds(TestTime& time) { return long(std::chrono::duration_cast<std::chrono::seconds>(time.now()).count()); }

private:
    std::mutex m_lock;
    std::vector<std::string> m_entries;
    std::vector<std::thread::id> m_threads;
};

class HeartbeatScheduleTest : public testing::Test {
protected:
    // Moves virtual time to `second` (counted from the test's start) and, when the
    // schedule's thread is due to wake there, waits until it sleeps again.
    void advanceTo(long second, int sleepsAfter = 0)
    {
        time.advance(std::chrono::seconds(start + second - RenewalLog::seconds(time)));
        if (sleepsAfter > 0)
            time.waitForSleepEntries(sleepsAfter);
    }

    TestTime time;
    long start = RenewalLog::seconds(time);
    RenewalLog log;
    std::string at(const char* run, long second) { return std::string(run) + "@" + std::to_string(start + second); }
};

}
using namespace heartbeatScheduleTestLocal;

// Each run keeps its own rhythm: 15 s after it was added, then 15 s after each
// renewal, all on one thread. A schedule that renewed every run at every wake,
// or counted from the thread's own start, would renew B and C too early.
TEST_F(HeartbeatScheduleTest, EachRunIsRenewedAnIntervalAfterItsStartAndAfterEachRenewal)
{
    HeartbeatSchedule schedule(time, 15s);
    auto a = schedule.add(log.renewing(time, "A"));
    time.waitForSleepEntries(1);
    advanceTo(5);
    auto b = schedule.add(log.renewing(time, "B"));
    advanceTo(12);
    auto c = schedule.add(log.renewing(time, "C"));
    EXPECT_TRUE(log.entries().empty());

    advanceTo(15, 2);
    advanceTo(20, 3);
    advanceTo(27, 4);
    advanceTo(30, 5);
    EXPECT_EQ(log.entries(), (std::vector<std::string> { at("A", 15), at("B", 20), at("C", 27), at("A", 30) }));
    auto threads = log.threads();
    ASSERT_EQ(threads.size(), 4u);
    for (auto id : threads) {
        EXPECT_EQ(id, threads[0]);
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

// A run whose renewal failed (it cancels its own operation) is renewed no
// more; a stopped run neither; the others keep their rhythm.
TEST_F(HeartbeatScheduleTest, FailedAndStoppedRunsAreRenewedNoMoreWhileOthersGoOn)
{
    HeartbeatSchedule schedule(time, 15s);
    auto failing = schedule.add(log.renewing(time, "failing", false));
    auto stopped = schedule.add(log.renewing(time, "stopped"));
    auto kept = schedule.add(log.renewing(time, "kept"));
    time.waitForSleepEntries(1);
    advanceTo(15, 2);
    stopped.stop();
    advanceTo(30, 3);
    advanceTo(45, 4);
    EXPECT_EQ(log.entries(),
        (std::vector<std::string> { at("failing", 15), at("stopped", 15), at("kept", 15), at("kept", 30), at("kept", 45) }));
}

// A run's end waits for a renewal of it that is under way: nothing of the run
// may be touched by the schedule's thread once stop() has returned.
TEST_F(HeartbeatScheduleTest, StoppingWaitsForARenewalUnderWay)
{
    HeartbeatSchedule schedule(time, 15s);
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, open = false, returned = false;
    auto entry = schedule.add([&] {
        std::unique_lock guard(lock);
        entered = true;
        changed.notify_all();
        changed.wait(guard, [&] { return open; });
        returned = true;
        return true;
    });
    time.waitForSleepEntries(1);
    time.advance(15s);
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return entered; });
    }
    std::atomic<bool> stopping { false };
    bool returnedBeforeStopEnded = false;
    std::thread stopper([&] {
        stopping = true;
        entry.stop();
        std::lock_guard guard(lock);
        returnedBeforeStopEnded = returned;
    });
    while (!stopping)
        std::this_thread::yield();
    {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
    stopper.join();
    EXPECT_TRUE(returnedBeforeStopEnded);
}

// Without runs the thread still wakes within an interval: a run added while it
// sleeps is renewed on time without anyone waking the thread for it.
TEST_F(HeartbeatScheduleTest, ARunAddedWhileTheThreadSleepsIdleIsRenewedOnTime)
{
    HeartbeatSchedule schedule(time, 15s);
    schedule.add(log.renewing(time, "early")).stop();
    time.waitForSleepEntries(1); // asleep with nothing to renew
    advanceTo(10);
    auto late = schedule.add(log.renewing(time, "late"));
    advanceTo(15, 2); // the idle sleep ends; "late" is not due yet
    EXPECT_TRUE(log.entries().empty());
    advanceTo(25, 3);
    EXPECT_EQ(log.entries(), (std::vector<std::string> { at("late", 25) }));
}
