#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace kivo {

// A shared flag that long work checks between steps; copies share the flag.
// A waiter need not poll it: it can block until the token is cancelled (or a
// time passes), or have a waker called when it is, to wake a wait of its own
// (on a child process, on a slot's condition variable).
class CancellationToken {
public:
    CancellationToken() : m_state(std::make_shared<State>()) { }

    // Sets the flag, wakes every blocked waiter and calls every waker once, on
    // this thread. Later calls do nothing.
    void cancel() const;
    bool isCancelled() const { return m_state->flag.load(std::memory_order_acquire); }

    // Block until the token is cancelled or the time has come; true when cancelled.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) const;
    template <typename Rep, typename Period>
    bool waitFor(std::chrono::duration<Rep, Period> timeout) const
    {
        return waitUntil(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout));
    }

    // Calls `wake` once when the token is cancelled, on the cancelling thread,
    // or at once on this thread when it already is. A waker must be quick and
    // must not add or remove wakers of the same token.
    using Waker = std::uint64_t;
    Waker addWaker(std::function<void()> wake) const;
    // After this returns the waker is never called (a waker running on another
    // thread is waited for).
    void removeWaker(Waker waker) const;

    // A waker for the life of a scope.
    class WakerScope;

private:
    struct State {
        std::atomic<bool> flag { false };
        std::mutex lock;
        std::mutex wakeLock; // held while wakers run
        std::condition_variable cancelled;
        std::map<Waker, std::function<void()>> wakers;
        Waker next = 1;
    };
    std::shared_ptr<State> m_state;
};

class CancellationToken::WakerScope {
public:
    WakerScope(const CancellationToken& token, std::function<void()> wake) : m_token(token), m_waker(token.addWaker(std::move(wake))) { }
    ~WakerScope() { m_token.removeWaker(m_waker); }
    WakerScope(const WakerScope&) = delete;
    WakerScope& operator=(const WakerScope&) = delete;

private:
    CancellationToken m_token;
    Waker m_waker;
};

}
