#pragma once

#include "Platform/Clock.h"

#include <chrono>
#include <functional>
#include <string>

namespace kivo {

// The search wash of a settings row as a small state machine: a query that
// matches the title shows the wash at once, holds it for 1.5 s, then fades
// it (without animation when the user asked for reduced motion). A new query
// cancels the running hold; the newer run owns the state.
class SettingsRowHighlight {
public:
    static constexpr std::chrono::milliseconds holdDuration { 1500 };
    static constexpr std::chrono::milliseconds fadeDuration { 200 };

    // Told every change of the wash: whether it shows, and whether to animate.
    using Observer = std::function<void(bool highlighted, bool animated)>;

    SettingsRowHighlight(Clock& clock, Observer observer);

    bool highlighted() const { return m_highlighted; }
    bool holding() const { return m_holding; }

    void setReduceMotion(bool reduce) { m_reduceMotion = reduce; }

    // Runs the sequence for the row's title and the current query: when the
    // row comes into view and at every change of the query.
    void run(const std::string& title, const std::string& query);
    // The row went away: the running hold ends without touching the state.
    void cancel()
    {
        m_hold.cancel();
        m_holding = false;
    }

private:
    void set(bool highlighted, bool animated);

    Clock& m_clock;
    Observer m_observer;
    bool m_highlighted = false;
    bool m_reduceMotion = false;
    bool m_holding = false;
    TimerHandle m_hold;
};

}
