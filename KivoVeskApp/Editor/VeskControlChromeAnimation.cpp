/*
 * Eases a tile's colours between pointer states, driven by the times its caller passes in. Each
 * call to colours compares the given state with the last one, then starts, continues or ends a
 * single transition. The target is looked up afresh on each call, while m_from and m_start matter
 * only while m_running is set. Nothing here schedules a repaint, so the caller has to keep asking
 * for colours while animating returns true.
 */
#include "KivoVeskApp/Editor/VeskControlChromeAnimation.h"

#include <QtCore/QEasingCurve>

#include <algorithm>

namespace kivo {

namespace {

// Only the pointer's own changes move smoothly; a change the bar makes
// (selected, open, primary, enabled) or a focus change is a new state.
bool differsOnlyByPointer(const VeskControlState& a, const VeskControlState& b)
{
    VeskControlState pointerless = a;
    pointerless.hovering = b.hovering;
    pointerless.pressed = b.pressed;
    // The fields are listed one by one, so a field added to VeskControlState has to be added here
    // too, or a change in it will be eased like a hover.
    return pointerless.enabled == b.enabled && pointerless.primary == b.primary && pointerless.selected == b.selected
        && pointerless.open == b.open && pointerless.focused == b.focused;
}

VeskChromeColours blendChromeColours(const VeskChromeColours& from, const VeskChromeColours& to, double progress)
{
    return { VeskControlChromeAnimation::blend(from.foreground, to.foreground, progress),
        VeskControlChromeAnimation::blend(from.fill, to.fill, progress),
        VeskControlChromeAnimation::blend(from.outline, to.outline, progress) };
}

}

double VeskControlChromeAnimation::easedProgress(Clock::Duration elapsed)
{
    // Both counts are in the clock's own unit, so the ratio holds for any tick length. At 45 ms, t
    // is 0.5 and the curve gives about 0.68.
    const double t = std::clamp(double(elapsed.count()) / double(Clock::Duration(duration).count()), 0.0, 1.0);
    // The common ease-out curve: control points (0, 0) and (0.58, 1).
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return t >= 1 ? 1 : curve.valueForProgress(t);
}

QColor VeskControlChromeAnimation::blend(const QColor& from, const QColor& to, double progress)
{
    const double fa = from.alphaF();
    const double ta = to.alphaF();
    const double alpha = fa + (ta - fa) * progress;
    // Returning here also keeps the division by alpha below from dividing by zero.
    if (alpha <= 0)
        return QColor(0, 0, 0, 0);
    // Fading from clear to opaque red, halfway: the premultiplied red is 0.5 and alpha is 0.5, so
    // the channel is 1, which is full red at half opacity.
    auto channel = [&](double f, double t) {
        const double premultiplied = f * fa + (t * ta - f * fa) * progress;
        return std::clamp(premultiplied / alpha, 0.0, 1.0);
    };
    return QColor::fromRgbF(float(channel(from.redF(), to.redF())), float(channel(from.greenF(), to.greenF())),
        float(channel(from.blueF(), to.blueF())), float(alpha));
}

VeskChromeColours VeskControlChromeAnimation::colours(const VeskControlState& state, AppearanceMatch appearance,
    Clock::Instant now, bool reduceMotion)
{
    const VeskChromeColours target = VeskControlChrome::colours(state, appearance);
    // On the first call, or after a switch of appearance, there are no earlier colours worth
    // fading from, so the target shows at once.
    if (!m_state || appearance != m_appearance) {
        m_state = state;
        m_appearance = appearance;
        m_running = false;
        return target;
    }
    if (!(*m_state == state)) {
        const bool smooth = !reduceMotion && differsOnlyByPointer(*m_state, state);
        if (smooth) {
            // From whatever shows now, which may be mid-way through the last change.
            m_from = m_running
                ? blendChromeColours(m_from, VeskControlChrome::colours(*m_state, appearance), easedProgress(now - m_start))
                : VeskControlChrome::colours(*m_state, appearance);
            m_start = now;
        }
        // A change that is not smooth also stops a transition already running, so the target shows
        // immediately.
        m_running = smooth;
        // The state is replaced only after m_from has been worked out from the old one.
        m_state = state;
    }
    if (!m_running)
        return target;
    const double progress = easedProgress(now - m_start);
    if (progress >= 1) {
        m_running = false;
        return target;
    }
    return blendChromeColours(m_from, target, progress);
}

bool VeskControlChromeAnimation::animating(Clock::Instant now) const
{
    // At exactly 90 ms this is already false, in step with colours, which returns the plain target
    // from then on.
    return m_running && now - m_start < Clock::Duration(duration);
}

}
