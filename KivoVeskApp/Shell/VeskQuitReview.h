#pragma once

#include "Platform/Clock.h"

#include <functional>
#include <memory>
#include <vector>

namespace kivo {

// Asks every piece of open work whether the application may quit, in a fixed
// order, and answers exactly once: the unsaved editors first (each asked in
// turn; the first refusal ends the review and leaves the rest unasked), then
// the Recent captures' queued writes, which get `flushLimit` to reach the
// disk before the answer goes out anyway, then a pending relaunch. A refusal
// cancels a pending relaunch. A request while a review runs joins it.
class VeskQuitReview {
public:
    struct Steps {
        std::function<bool()> hasUnsavedEditors;
        std::function<void(std::function<void(bool mayClose)>)> reviewEditors;
        std::function<void(std::function<void()> done)> flushRecent;
        std::function<void()> cancelPendingRelaunch;
        // Answers, possibly later, whether the quit may go on; none: yes.
        std::function<void(std::function<void(bool)>)> performPendingRelaunch;
    };

    static constexpr auto defaultFlushLimit = std::chrono::seconds(5);

    VeskQuitReview(Steps steps, Clock& clock = Clock::system(), Clock::Duration flushLimit = defaultFlushLimit);
    ~VeskQuitReview();

    void run(std::function<void(bool mayQuit)> reply);
    bool isRunning() const { return m_running; }

private:
    void answer(bool mayQuit);
    void flush();

    Steps m_steps;
    Clock& m_clock;
    Clock::Duration m_flushLimit;
    bool m_running = false;
    std::vector<std::function<void(bool)>> m_replies;
    TimerHandle m_flushTimer;
    std::shared_ptr<int> m_run; // identifies the running review for late answers
};

}
