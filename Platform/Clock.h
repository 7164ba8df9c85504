#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kivo {

class TimerHandle;

// Time and timers as a seam: product code takes a Clock&, tests pass a VirtualClock.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using Instant = std::chrono::steady_clock::time_point;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;

    // Monotonic: never steps when the wall clock is changed.
    virtual Instant now() const = 0;
    virtual WallTime wallNow() const = 0;

    // Runs action once after delay, on the main thread. Dropping the handle cancels.
    [[nodiscard]] virtual TimerHandle schedule(Duration delay, std::function<void()> action) = 0;
    // Runs action every interval until the handle is cancelled or dropped.
    [[nodiscard]] virtual TimerHandle scheduleRepeating(Duration interval, std::function<void()> action) = 0;

    // The real clock; its timers need a running Qt event loop.
    static Clock& system();
};

// Owns a scheduled timer; cancelling twice, or after it fired, is harmless.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::function<void()> cancel) : m_cancel(std::move(cancel)) { }
    TimerHandle(TimerHandle&& other) noexcept : m_cancel(std::move(other.m_cancel)) { other.m_cancel = nullptr; }
    TimerHandle& operator=(TimerHandle&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::move(other.m_cancel);
            other.m_cancel = nullptr;
        }
        return *this;
    }
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle() { cancel(); }

    void cancel()
    {
        if (m_cancel) {
            auto cancel = std::move(m_cancel);
            m_cancel = nullptr;
            cancel();
        }
    }
    bool isActive() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

}
