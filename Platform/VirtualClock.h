#pragma once

#include "Platform/Clock.h"

#include <cstdint>
#include <map>

namespace kivo {

// A clock that only moves when a test advances it. Timers fire inside advance(),
// in order of their due time, on the calling thread.
class VirtualClock final : public Clock {
public:
    VirtualClock();
    ~VirtualClock() override;

    Instant now() const override { return m_now; }
    WallTime wallNow() const override { return m_wallNow; }
    TimerHandle schedule(Duration delay, std::function<void()> action) override;
    TimerHandle scheduleRepeating(Duration interval, std::function<void()> action) override;

    void advance(Duration by);
    // Steps only the wall clock, as a user changing the system time would.
    void setWallNow(WallTime wall) { m_wallNow = wall; }
    std::size_t pendingTimerCount() const;

private:
    struct Timer;
    std::uint64_t add(Duration delay, Duration interval, std::function<void()> action);
    Instant m_now;
    WallTime m_wallNow;
    std::uint64_t m_nextId = 1;
    std::map<std::uint64_t, std::unique_ptr<Timer>> m_timers;
    std::shared_ptr<bool> m_alive;
};

}
