/*
 * A cancel flag, a condition variable and a map of wakers work under one lock, so cancelling
 * reaches sleepers, child tasks and callbacks alike. A child registers its own cancel() as a waker
 * on its parent and removes it on destruction, so the parent must outlive it. The sleeper builds
 * on waitUntil, measuring time on one clock and blocking on another.
 */
#include "workflow/TaskCancellation.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace kivo {

TaskCancellation::TaskCancellation() = default;

TaskCancellation::TaskCancellation(TaskCancellation& parent)
    : m_parent(&parent)
{
    m_parentWaker = parent.addWaker([this] { cancel(); });
}

TaskCancellation::~TaskCancellation()
{
    if (m_parent)
        m_parent->removeWaker(m_parentWaker);
}

void TaskCancellation::cancel()
{
    // Checked before m_wakeLock is taken, so a waker that calls cancel() on this task again
    // returns instead of locking a mutex its own thread holds.
    if (m_token.isCancelled())
        return;
    std::lock_guard running(m_wakeLock);
    std::vector<std::function<void()>> wakers;
    {
        std::lock_guard guard(m_lock);
        if (m_token.isCancelled())
            return;
        m_token.cancel();
        for (auto& [id, wake] : m_wakers)
            wakers.push_back(std::move(wake));
        m_wakers.clear();
    }
    m_cancelled.notify_all();
    for (auto& wake : wakers)
        wake();
}

bool TaskCancellation::waitUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock guard(m_lock);
    return !m_cancelled.wait_until(guard, deadline, [this] { return m_token.isCancelled(); });
}

TaskCancellation::Waker TaskCancellation::addWaker(std::function<void()> wake)
{
    {
        std::lock_guard guard(m_lock);
        if (!m_token.isCancelled()) {
            auto id = m_next++;
            m_wakers[id] = std::move(wake);
            return id;
        }
    }
    // Runs outside the lock, as the task is already cancelled. Ids start at 1, so removing the
    // returned 0 later erases nothing.
    wake();
    return 0;
}

void TaskCancellation::removeWaker(Waker waker)
{
    std::lock_guard running(m_wakeLock);
    std::lock_guard guard(m_lock);
    m_wakers.erase(waker);
}

std::chrono::nanoseconds BootTimeSleeper::bootTime()
{
    timespec reading {};
    ::clock_gettime(CLOCK_BOOTTIME, &reading);
    return std::chrono::seconds(reading.tv_sec) + std::chrono::nanoseconds(reading.tv_nsec);
}

BootTimeSleeper::BootTimeSleeper(Reading now, std::chrono::nanoseconds slice)
    : m_now(std::move(now))
    , m_slice(slice)
{
}

bool BootTimeSleeper::sleepFor(std::chrono::nanoseconds duration, TaskCancellation& task)
{
    const auto deadline = m_now() + duration;
    for (;;) {
        const auto remaining = deadline - m_now();
        if (remaining <= std::chrono::nanoseconds::zero())
            return !task.isCancelled();
        // With 1-second slices, a 15-second sleep suspended for a minute after 3 seconds finds no
        // time remaining at its next reading and ends.
        if (!task.waitUntil(std::chrono::steady_clock::now() + std::min(remaining, m_slice)))
            return false;
    }
}

WorkflowSleeper& WorkflowSleeper::system()
{
    static BootTimeSleeper sleeper;
    return sleeper;
}

}
