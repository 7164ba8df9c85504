#pragma once

#include <map>
#include <optional>
#include <vector>

namespace kivo {

// A spring as the desktop's animations give it: the response (the period of
// the undamped motion, in seconds) and the damping fraction (1: the quickest
// approach with no overshoot; below 1 it swings past the target).
struct WheelSpring {
    double response = 0.2;
    double dampingFraction = 1;
};

struct WheelSpringState {
    double value = 0;
    double velocity = 0; // per second
};

// Where a spring that starts in `state` stands `seconds` later on its way to
// `target` (the exact motion, not a numeric step, so any frame rate gives the
// same values).
WheelSpringState wheelSpringStep(WheelSpring spring, WheelSpringState state, double target, double seconds);

// The hover highlight of the wheel's segments: each segment's highlight goes
// from 0 (plain) to 1 (hovered) and back on a spring of 0.2 s with damping
// fraction 1, so the fill, stroke and label colours of a segment change
// together. A new hover starts from where the highlight stands, with the
// speed it has: leaving a segment mid-way turns it back without a jump.
// Times are seconds on a monotonic clock, given by the caller.
class WheelHoverSprings {
public:
    explicit WheelHoverSprings(WheelSpring spring = {}) : m_spring(spring) { }

    // The hovered segment from `now` on. Without animation (reduced motion,
    // a wheel not on screen) every highlight takes its end value at once.
    void setHovered(std::optional<int> index, double now, bool animated);
    std::optional<int> hovered() const { return m_hovered; }
    // Every highlight at its end value, none in flight (a new page).
    void settleAll();

    double highlight(int index, double now) const;
    // The segments whose highlight is above 0 at `now`, in index order.
    std::vector<int> highlighted(double now) const;
    bool isSettled(double now) const;

private:
    struct Motion {
        WheelSpringState start;
        double startTime = 0;
        double target = 0;
    };
    // Where a motion stands at `now`; its end value once it has settled.
    WheelSpringState stateAt(const Motion& motion, double now) const;
    void retarget(int index, double target, double now, bool animated);

    WheelSpring m_spring;
    std::optional<int> m_hovered;
    std::map<int, Motion> m_motions;
};

}
