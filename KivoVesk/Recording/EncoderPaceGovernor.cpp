#include "KivoVesk/Recording/EncoderPaceGovernor.h"

#include <algorithm>

namespace kivo {

EncoderPaceGovernor::EncoderPaceGovernor(Thresholds thresholds)
    : m_thresholds(thresholds)
{
}

bool EncoderPaceGovernor::overflowsSoon(double seconds, int waiting) const
{
    if (waiting < m_thresholds.deep || m_recent.empty())
        return false;
    const Look& oldest = m_recent.front();
    const double span = seconds - oldest.seconds;
    if (span < m_thresholds.trendWindow * 0.99)
        return false;
    // A climb is made of looks each at most one picture (the frame the look
    // before handed over) above the one before, never below: a fall says the
    // encoder catches up now and then, a jump that looks were missed. Once
    // the queue began to climb, the encoder must have gone on taking
    // pictures (a look as high as the one before), at least one for every two
    // the queue gained: climbing at (almost) every look, it was held still by
    // a machine that gave it no core, which a faster preset does not mend.
    int before = oldest.waiting;
    bool climbing = false;
    int taken = 0;
    for (std::size_t i = 1; i <= m_recent.size(); ++i) {
        const int now = i < m_recent.size() ? m_recent[i].waiting : waiting;
        if (now < before || now > before + 1)
            return false;
        if (now == before && climbing)
            ++taken;
        climbing = climbing || now > before;
        before = now;
    }
    const int rise = waiting - oldest.waiting;
    if (rise <= 0 || taken == 0 || 2 * taken < rise)
        return false;
    return waiting + rise / span * m_thresholds.overflowLead >= m_thresholds.limit;
}

bool EncoderPaceGovernor::observe(double seconds, int waiting)
{
    if (!m_started) {
        m_started = true;
        m_first = seconds;
    }
    // Between shallow and deep the state holds: a queue hovering at the
    // threshold neither starts nor ends a spell behind.
    if (waiting >= m_thresholds.deep && !m_behind) {
        m_behind = true;
        m_behindSince = seconds;
    } else if (waiting <= m_thresholds.shallow) {
        m_behind = false;
    }
    // The looks of the last trend window (a hair more, for rounding).
    while (!m_recent.empty() && m_recent.front().seconds < seconds - m_thresholds.trendWindow * 1.01)
        m_recent.pop_front();
    const bool soon = overflowsSoon(seconds, waiting);
    m_recent.push_back({ seconds, waiting });
    if (m_stepsTaken >= m_thresholds.steps)
        return false;
    // Judged only after the start (or the last step) has had its time; a
    // spell behind that began before counts from then.
    const double judgedFrom = m_stepsTaken > 0 ? m_lastStep + m_thresholds.settle : m_first + m_thresholds.startGrace;
    if (seconds < judgedFrom)
        return false;
    const bool full = waiting >= m_thresholds.limit;
    const bool sustained = m_behind && seconds - std::max(m_behindSince, judgedFrom) >= m_thresholds.sustain;
    if (!full && !sustained && !soon)
        return false;
    ++m_stepsTaken;
    m_lastStep = seconds;
    // The next step is judged on the queue as the faster preset leaves it.
    m_behind = false;
    m_recent.clear();
    return true;
}

}
