/*
 * Moves each segment's highlight between 0 and 1 by solving a damped spring in closed form. A
 * motion stores its starting state, start time and target, and is evaluated afresh for whatever
 * time the caller asks about, so reading never changes anything. A change of hover starts new
 * motions from the state the old ones have reached, which means the caller must use one clock
 * throughout.
 */
#include "KivoInteraction/Wheel/WheelHoverSpring.h"

#include <cmath>
#include <numbers>

namespace kivo {

namespace {

// Closer than this to its target, and slower than this, a highlight has
// arrived: a thousandth of the way is below one step of a colour channel,
// and at 0.05 a second it moves less than that in a frame.
constexpr double wheelSpringSettledDistance = 0.001;
constexpr double wheelSpringSettledSpeed = 0.05;

}

WheelSpringState wheelSpringStep(WheelSpring spring, WheelSpringState state, double target, double seconds)
{
    // No elapsed time leaves the state as it is, and a response of zero or less jumps to the
    // target at rest, which also keeps the division below from meeting zero.
    if (seconds <= 0 || spring.response <= 0)
        return seconds <= 0 ? state : WheelSpringState { target, 0 };
    const double omega = 2 * std::numbers::pi / spring.response;
    const double zeta = spring.dampingFraction;
    const double d0 = state.value - target;
    const double v0 = state.velocity;
    const double t = seconds;
    double d = 0, v = 0;
    // Damping near 1 needs its own formula, since the other two divide by a term that shrinks to
    // zero there. With a response of 0.2, going from rest at 0 to 1 reaches about 0.82 after 0.1
    // s.
    if (std::abs(zeta - 1) < 1e-9) {
        const double decay = std::exp(-omega * t);
        const double b = v0 + omega * d0;
        d = (d0 + b * t) * decay;
        v = (v0 - omega * b * t) * decay;
    } else if (zeta < 1) {
        const double omegaD = omega * std::sqrt(1 - zeta * zeta);
        const double decay = std::exp(-zeta * omega * t);
        const double c = std::cos(omegaD * t), s = std::sin(omegaD * t);
        d = decay * (d0 * c + (v0 + zeta * omega * d0) / omegaD * s);
        v = decay * (v0 * c - (zeta * omega * v0 + omega * omega * d0) / omegaD * s);
    } else {
        const double root = std::sqrt(zeta * zeta - 1);
        const double r1 = -omega * (zeta - root), r2 = -omega * (zeta + root);
        const double c2 = (v0 - r1 * d0) / (r2 - r1), c1 = d0 - c2;
        d = c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
        v = c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t);
    }
    return { target + d, v };
}

WheelSpringState WheelHoverSprings::stateAt(const Motion& motion, double now) const
{
    const WheelSpringState state = wheelSpringStep(m_spring, motion.start, motion.target, now - motion.startTime);
    // Both tests are needed, as a spring can cross its target at speed. The exact target is
    // returned so that isSettled can compare with plain equality.
    if (std::abs(state.value - motion.target) < wheelSpringSettledDistance && std::abs(state.velocity) < wheelSpringSettledSpeed)
        return { motion.target, 0 };
    return state;
}

void WheelHoverSprings::retarget(int index, double target, double now, bool animated)
{
    auto found = m_motions.find(index);
    WheelSpringState from { 0, 0 };
    if (found != m_motions.end())
        from = stateAt(found->second, now);
    if (!animated)
        from = { target, 0 };
    // A segment already at rest at 0 needs no motion, and one missing from the map reads as 0.
    if (from.value == target && from.velocity == 0 && target == 0) {
        if (found != m_motions.end())
            m_motions.erase(found);
        return;
    }
    m_motions[index] = { from, now, target };
}

void WheelHoverSprings::setHovered(std::optional<int> index, double now, bool animated)
{
    if (index == m_hovered) {
        if (!animated)
            settleAll();
        return;
    }
    // The old segment is sent back before m_hovered is overwritten, as its index is lost
    // afterwards.
    if (m_hovered)
        retarget(*m_hovered, 0, now, animated);
    m_hovered = index;
    if (m_hovered)
        retarget(*m_hovered, 1, now, animated);
    if (!animated)
        settleAll();
}

void WheelHoverSprings::settleAll()
{
    m_motions.clear();
    // Start and target are equal and the speed is 0, so the start time of 0 has no effect: the
    // value is 1 at any time.
    if (m_hovered)
        m_motions[*m_hovered] = { { 1, 0 }, 0, 1 };
}

double WheelHoverSprings::highlight(int index, double now) const
{
    const auto found = m_motions.find(index);
    return found == m_motions.end() ? 0 : stateAt(found->second, now).value;
}

std::vector<int> WheelHoverSprings::highlighted(double now) const
{
    std::vector<int> indices;
    for (const auto& [index, motion] : m_motions) {
        // A motion that has returned to 0 can stay in the map, so it is filtered out here.
        if (stateAt(motion, now).value > 0)
            indices.push_back(index);
    }
    return indices;
}

bool WheelHoverSprings::isSettled(double now) const
{
    for (const auto& [index, motion] : m_motions) {
        const WheelSpringState state = stateAt(motion, now);
        if (state.value != motion.target || state.velocity != 0)
            return false;
    }
    return true;
}

}
