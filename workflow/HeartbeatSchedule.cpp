#include "workflow/HeartbeatSchedule.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace kivo {

struct HeartbeatSchedule::State {
    struct Run {
        std::chrono::nanoseconds due;
        Renew renew;
    };

    WorkflowSleeper& sleeper;
    std::chrono::nanoseconds interval;
    std::mutex lock;
    std::condition_variable renewed;
    std::map<std::uint64_t, Run> runs;
    std::uint64_t nextID = 1;
    std::uint64_t renewing = 0; // the run whose renewal is under way, 0 for none
    bool stopping = false;
    TaskCancellation wake; // cancelled only to end the thread
    std::thread thread;

    State(WorkflowSleeper& sleeper, std::chrono::nanoseconds interval) : sleeper(sleeper), interval(interval) { }

    // With lock held: how long until the earliest run is due, never more than
    // one interval, so that a run added meanwhile is never overslept.
    std::chrono::nanoseconds untilNextDue(std::chrono::nanoseconds now) const
    {
        auto wait = interval;
        for (const auto& [id, run] : runs)
            wait = std::min(wait, run.due - now);
        return wait;
    }

    // With lock held: the earliest run that is due (the first added of equals), or 0.
    std::uint64_t dueRun(std::chrono::nanoseconds now) const
    {
        std::uint64_t found = 0;
        std::chrono::nanoseconds earliest {};
        for (const auto& [id, run] : runs) {
            if (run.due <= now && (found == 0 || run.due < earliest)) {
                earliest = run.due;
                found = id;
            }
        }
        return found;
    }

    void serve()
    {
        for (;;) {
            std::chrono::nanoseconds wait;
            {
                std::lock_guard guard(lock);
                if (stopping)
                    return;
                wait = untilNextDue(sleeper.now());
            }
            if (wait > std::chrono::nanoseconds::zero() && !sleeper.sleepFor(wait, this->wake))
                return;
            renewDueRuns();
        }
    }

    void renewDueRuns()
    {
        for (;;) {
            std::unique_lock guard(lock);
            if (stopping)
                return;
            const auto id = dueRun(sleeper.now());
            if (id == 0)
                return;
            renewing = id;
            // The run stays in the map while renewing is its id: stop() waits.
            Renew& renew = runs.at(id).renew;
            guard.unlock();
            bool goOn = false;
            try {
                goOn = renew();
            } catch (...) {
                // A renewal reports its own failure; one that throws renews no more.
            }
            guard.lock();
            renewing = 0;
            if (auto it = runs.find(id); it != runs.end()) {
                if (goOn)
                    it->second.due = sleeper.now() + interval;
                else
                    runs.erase(it);
            }
            renewed.notify_all();
        }
    }

    void remove(std::uint64_t id)
    {
        std::unique_lock guard(lock);
        renewed.wait(guard, [&] { return renewing != id; });
        runs.erase(id);
    }
};

HeartbeatSchedule::HeartbeatSchedule(WorkflowSleeper& sleeper, std::chrono::nanoseconds interval)
    : m_state(std::make_shared<State>(sleeper, interval))
{
}

HeartbeatSchedule::~HeartbeatSchedule()
{
    {
        std::lock_guard guard(m_state->lock);
        m_state->stopping = true;
    }
    m_state->wake.cancel();
    if (m_state->thread.joinable())
        m_state->thread.join();
}

HeartbeatSchedule::Entry HeartbeatSchedule::add(Renew renew)
{
    std::lock_guard guard(m_state->lock);
    const auto id = m_state->nextID++;
    m_state->runs.emplace(id, State::Run { m_state->sleeper.now() + m_state->interval, std::move(renew) });
    // Made with the first run, so that its first sleep already counts it.
    if (!m_state->thread.joinable() && !m_state->stopping)
        m_state->thread = std::thread([state = m_state.get()] { state->serve(); });
    return Entry(m_state, id);
}

HeartbeatSchedule::Entry::Entry(Entry&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(other.m_id)
{
    other.m_id = 0;
}

HeartbeatSchedule::Entry::~Entry()
{
    stop();
}

void HeartbeatSchedule::Entry::stop()
{
    if (!m_state)
        return;
    m_state->remove(m_id);
    m_state.reset();
}

}
