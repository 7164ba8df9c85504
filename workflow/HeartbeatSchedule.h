#pragma once

#include "workflow/TaskCancellation.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace kivo {

// Renews the step heartbeats of every run of one coordinator from one kept
// thread: each run's renewal comes `interval` after its start and then
// `interval` after its previous renewal, on the sleeper's clock. Adding and
// stopping a run wake nobody. Every deadline a run adds lies `interval` ahead,
// and the thread never sleeps longer than that, so it always wakes in time to
// see it; a run that ends before its first renewal (most do) costs two short
// lock holds instead of a hand-off to a thread and a join.
class HeartbeatSchedule {
public:
    // Runs on the schedule's thread; false ends this run's renewals.
    using Renew = std::function<bool()>;
    class Entry;

    HeartbeatSchedule(WorkflowSleeper& sleeper, std::chrono::nanoseconds interval);
    // Ends the thread; an entry still held renews no more.
    ~HeartbeatSchedule();
    HeartbeatSchedule(const HeartbeatSchedule&) = delete;
    HeartbeatSchedule& operator=(const HeartbeatSchedule&) = delete;

    Entry add(Renew renew);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// One run's place in the schedule. stop() (or the destructor) takes it out and
// returns only once no renewal of it is running or will run.
class HeartbeatSchedule::Entry {
public:
    Entry(Entry&& other) noexcept;
    Entry& operator=(Entry&&) = delete;
    ~Entry();
    void stop();

private:
    friend class HeartbeatSchedule;
    Entry(std::shared_ptr<State> state, std::uint64_t id) : m_state(std::move(state)), m_id(id) { }
    std::shared_ptr<State> m_state;
    std::uint64_t m_id = 0;
};

}
