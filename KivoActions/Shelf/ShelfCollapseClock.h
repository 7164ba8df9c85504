#pragma once

#include "Platform/Clock.h"

#include <functional>
#include <memory>
#include <optional>

namespace kivo {

// The shelf's one-time collapse timer: at most one fire is pending, and
// rescheduling replaces it.
class ShelfCollapseClock {
public:
    explicit ShelfCollapseClock(Clock& clock) : m_clock(clock) { }

    // Cancels the pending fire; with a deadline, arranges the action for it
    // (at once when it has passed).
    void reschedule(std::optional<Clock::Instant> deadline, std::function<void()> action);
    bool isPending() const { return m_pending.isActive(); }
    Clock& clock() const { return m_clock; }

private:
    Clock& m_clock;
    TimerHandle m_pending;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}
