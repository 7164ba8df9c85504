#include "Platform/VirtualClock.h"

#include <algorithm>

namespace kivo {

struct VirtualClock::Timer {
    Instant due;
    Duration interval; // zero for a one-shot timer
    // Shared so that a timer cancelled from inside its own action stays alive until the action returns.
    std::shared_ptr<std::function<void()>> action;
};

VirtualClock::VirtualClock()
    : m_now(std::chrono::steady_clock::time_point { std::chrono::hours(24) })
    , m_wallNow(std::chrono::system_clock::time_point { std::chrono::seconds(1'700'000'000) })
    , m_alive(std::make_shared<bool>(true))
{
}

VirtualClock::~VirtualClock()
{
    *m_alive = false;
}

std::uint64_t VirtualClock::add(Duration delay, Duration interval, std::function<void()> action)
{
    auto timer = std::make_unique<Timer>();
    timer->due = m_now + std::max(delay, Duration::zero());
    timer->interval = interval;
    timer->action = std::make_shared<std::function<void()>>(std::move(action));
    auto id = m_nextId++;
    m_timers.emplace(id, std::move(timer));
    return id;
}

TimerHandle VirtualClock::schedule(Duration delay, std::function<void()> action)
{
    auto id = add(delay, Duration::zero(), std::move(action));
    return TimerHandle([this, id, alive = m_alive] {
        if (*alive)
            m_timers.erase(id);
    });
}

TimerHandle VirtualClock::scheduleRepeating(Duration interval, std::function<void()> action)
{
    // A repeating timer must move time forward each round, or advance() would never end.
    auto step = std::max(interval, Duration(1));
    auto id = add(step, step, std::move(action));
    return TimerHandle([this, id, alive = m_alive] {
        if (*alive)
            m_timers.erase(id);
    });
}

void VirtualClock::advance(Duration by)
{
    auto alive = m_alive;
    const Instant end = m_now + std::max(by, Duration::zero());
    for (;;) {
        // The earliest due timer; ties go to the one scheduled first (lower id).
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->second->due > end)
                continue;
            if (next == m_timers.end() || it->second->due < next->second->due)
                next = it;
        }
        if (next == m_timers.end())
            break;
        auto& timer = *next->second;
        if (timer.due > m_now) {
            m_wallNow += timer.due - m_now;
            m_now = timer.due;
        }
        auto action = timer.action;
        if (timer.interval > Duration::zero())
            timer.due += timer.interval;
        else
            m_timers.erase(next);
        if (*action)
            (*action)();
        if (!*alive)
            return; // the action destroyed the clock
    }
    // A nested advance() from inside an action may already have gone further.
    if (end > m_now) {
        m_wallNow += end - m_now;
        m_now = end;
    }
}

std::size_t VirtualClock::pendingTimerCount() const
{
    return m_timers.size();
}

}
