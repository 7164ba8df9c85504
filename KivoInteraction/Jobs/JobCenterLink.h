#pragma once

#include "KivoInteraction/Jobs/JobCenter.h"

#include <condition_variable>
#include <mutex>

namespace kivo {

// The center as seen from its workers and handles: read and cleared on the
// main thread only, so a posted piece of work finds out there whether the
// center still exists.
struct JobCenter::Link {
    JobCenter* center = nullptr;
};

// A job that asked for its lane slot again blocks its worker on this until the
// main thread grants the slot or refuses it (cancelled, or the center gone).
struct JobCenter::ResumeSignal {
    enum class State { waiting, granted, refused };

    void grant() { settle(State::granted); }
    void refuse() { settle(State::refused); }
    // True when the slot was granted.
    bool wait()
    {
        std::unique_lock lock(mutex);
        settled.wait(lock, [this] { return state != State::waiting; });
        return state == State::granted;
    }

private:
    void settle(State outcome)
    {
        {
            std::lock_guard lock(mutex);
            if (state != State::waiting)
                return;
            state = outcome;
        }
        settled.notify_all();
    }

    std::mutex mutex;
    std::condition_variable settled;
    State state = State::waiting;
};

}
