/*
 * Raises a one-way flag that wakes threads blocked in waitUntil and runs the registered wakers.
 * The flag and waker list change under lock, while wakeLock is held as the wakers run; code
 * needing both takes wakeLock first.
 */
#include "Platform/CancellationToken.h"

#include <vector>

namespace kivo {

void CancellationToken::cancel() const
{
    State& state = *m_state;
    if (state.flag.load(std::memory_order_acquire))
        return;
    std::lock_guard running(state.wakeLock);
    std::vector<std::function<void()>> wakers;
    {
        std::lock_guard guard(state.lock);
        // Another thread may have cancelled while this one waited for wakeLock.
        if (state.flag.load(std::memory_order_relaxed))
            return;
        state.flag.store(true, std::memory_order_release);
        for (auto& [id, wake] : state.wakers)
            wakers.push_back(std::move(wake));
        state.wakers.clear();
    }
    state.cancelled.notify_all();
    // Run without lock, so a waker can itself call addWaker.
    for (auto& wake : wakers)
        wake();
}

bool CancellationToken::waitUntil(std::chrono::steady_clock::time_point deadline) const
{
    State& state = *m_state;
    std::unique_lock guard(state.lock);
    return state.cancelled.wait_until(guard, deadline, [&state] { return state.flag.load(std::memory_order_relaxed); });
}

CancellationToken::Waker CancellationToken::addWaker(std::function<void()> wake) const
{
    State& state = *m_state;
    {
        std::lock_guard guard(state.lock);
        if (!state.flag.load(std::memory_order_relaxed)) {
            Waker id = state.next++;
            state.wakers.emplace(id, std::move(wake));
            return id;
        }
    }
    // Already cancelled: the waker runs at once on the caller's thread and is not stored.
    wake();
    return 0;
}

void CancellationToken::removeWaker(Waker waker) const
{
    State& state = *m_state;
    // Waits for a cancel that is running wakers, so the removed one is not still running there
    // afterwards.
    std::lock_guard running(state.wakeLock);
    std::lock_guard guard(state.lock);
    state.wakers.erase(waker);
}

}
