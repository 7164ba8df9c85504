#pragma once

#include "KivoVeskApp/Editor/VeskControlChrome.h"
#include "Platform/Clock.h"

#include <chrono>
#include <optional>

namespace kivo {

// The colours a bar control's tile shows while its state changes: hover and
// press ease out over 0.09 s from the colours shown at that moment; every
// other change (selected, open, primary, enabled), and any change with
// reduce motion on, switches at once. Time is the caller's clock, so a test
// steps it.
class VeskControlChromeAnimation {
public:
    static constexpr std::chrono::milliseconds duration { 90 };

    // The colours for `state` at `now`. A state other than the last one seen
    // starts a new transition from what was showing.
    VeskChromeColours colours(const VeskControlState& state, AppearanceMatch appearance, Clock::Instant now,
        bool reduceMotion);
    // Whether a transition is still under way at `now`.
    bool animating(Clock::Instant now) const;

    // Ease-out progress (0 to 1) of a transition `elapsed` into it.
    static double easedProgress(Clock::Duration elapsed);
    // Blends premultiplied, so a fade from clear never passes through black.
    static QColor blend(const QColor& from, const QColor& to, double progress);

private:
    std::optional<VeskControlState> m_state;
    AppearanceMatch m_appearance = AppearanceMatch::light;
    VeskChromeColours m_from;
    Clock::Instant m_start {};
    bool m_running = false;
};

}
