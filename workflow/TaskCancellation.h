#pragma once

#include "Platform/CancellationToken.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace kivo {

// Cancellation that wakes whoever waits on it, with children: cancelling a task
// cancels its child groups, and a child group can be cancelled alone. The plain
// token it carries is what clients that only poll (the upload clients) are given.
class TaskCancellation {
public:
    TaskCancellation();
    explicit TaskCancellation(TaskCancellation& parent);
    ~TaskCancellation();
    TaskCancellation(const TaskCancellation&) = delete;
    TaskCancellation& operator=(const TaskCancellation&) = delete;

    void cancel();
    bool isCancelled() const { return m_token.isCancelled(); }
    const CancellationToken& token() const { return m_token; }

    // Waits until the monotonic deadline; false when cancelled first.
    bool waitUntil(std::chrono::steady_clock::time_point deadline);

    using Waker = std::uint64_t;
    // Called once, on the cancelling thread, when this task is cancelled (at once when it already is).
    Waker addWaker(std::function<void()> wake);
    void removeWaker(Waker waker);

private:
    CancellationToken m_token;
    std::mutex m_lock;
    // Held while wakers run, so a removed waker never runs after removeWaker returns.
    std::mutex m_wakeLock;
    std::condition_variable m_cancelled;
    std::map<Waker, std::function<void()>> m_wakers;
    Waker m_next = 1;
    TaskCancellation* m_parent = nullptr;
    Waker m_parentWaker = 0;
};

// Sleeps for the coordinator's and the renewal loops' 15-second waits. Tests drive
// a virtual one; the system one is a BootTimeSleeper.
class WorkflowSleeper {
public:
    virtual ~WorkflowSleeper() = default;
    // False when the task was cancelled before the time was up.
    virtual bool sleepFor(std::chrono::nanoseconds duration, TaskCancellation& task) = 0;
    // The clock the sleeps count on, for deadlines kept across several sleeps.
    virtual std::chrono::nanoseconds now() = 0;
    static WorkflowSleeper& system();
};

// Sleeps on the boot-time clock, which goes on counting while the machine is
// suspended (the monotonic clock stops): a wait that spans a suspend ends when
// its time has passed in the world. The wait itself runs in slices on the
// monotonic clock, and the boot-time clock is read again after each.
class BootTimeSleeper final : public WorkflowSleeper {
public:
    using Reading = std::function<std::chrono::nanoseconds()>;
    static std::chrono::nanoseconds bootTime();

    explicit BootTimeSleeper(Reading now = bootTime, std::chrono::nanoseconds slice = std::chrono::seconds(1));
    bool sleepFor(std::chrono::nanoseconds duration, TaskCancellation& task) override;
    std::chrono::nanoseconds now() override { return m_now(); }

private:
    Reading m_now;
    std::chrono::nanoseconds m_slice;
};

}
