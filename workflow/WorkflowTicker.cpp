#include "workflow/WorkflowTicker.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kivo {

namespace {

class ThreadTicker final : public WorkflowTicker {
public:
    Subscription subscribe(std::function<void()> tick) override
    {
        std::lock_guard guard(m_lock);
        auto id = m_next++;
        m_ticks[id] = std::move(tick);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        // Only a thread waiting for a subscriber needs waking; one timing its
        // next tick takes the newcomer in at that tick, even when everyone
        // before it has gone meanwhile (steps come and go many times a tick).
        if (m_idle)
            m_wake.notify_all();
        return id;
    }

    void unsubscribe(Subscription subscription) override
    {
        std::unique_lock guard(m_lock);
        m_ticks.erase(subscription);
        // A tick already copied out may still run: wait until the round in
        // progress is over so no handler outlives its subscription.
        m_roundDone.wait(guard, [this] { return !m_inRound; });
    }

private:
    void run()
    {
        using namespace std::chrono;
        auto next = steady_clock::now();
        std::unique_lock guard(m_lock);
        for (;;) {
            m_idle = true;
            m_wake.wait(guard, [this] { return !m_ticks.empty(); });
            m_idle = false;
            next += milliseconds(250);
            auto now = steady_clock::now();
            if (next < now)
                next = now + milliseconds(250);
            // A subscription wakes the thread too: it must not count as a tick,
            // or every new waiter would tick everyone and push the next tick a
            // further 250 ms away, so that steady subscribing starves the timer.
            while (!m_ticks.empty() && steady_clock::now() < next)
                m_wake.wait_until(guard, next);
            if (m_ticks.empty())
                continue;
            std::vector<std::function<void()>> copy;
            for (auto& [id, tick] : m_ticks)
                copy.push_back(tick);
            m_inRound = true;
            guard.unlock();
            for (auto& tick : copy)
                tick();
            guard.lock();
            m_inRound = false;
            m_roundDone.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_roundDone;
    bool m_inRound = false;
    bool m_idle = false; // waiting for a subscriber, not timing a tick
    std::map<Subscription, std::function<void()>> m_ticks;
    Subscription m_next = 1;
    std::thread m_thread;
};

}

WorkflowTicker& WorkflowTicker::shared()
{
    // Lives until the process ends, like the queue it stands in for.
    static auto* ticker = new ThreadTicker();
    return *ticker;
}

}
