#include "KivoVesk/Recording/EncoderPaceGovernor.h"

#include <algorithm>

namespace kivo {

EncoderPaceGovernor::EncoderPaceGovernor(Thresholds thresholds)
    : m_thresholds(thresholds)
{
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
    if (m_stepsTaken >= m_thresholds.steps)
        return false;
    // Judged only after the start (or the last step) has had its time; a
    // spell behind that began before counts from then.
    const double judgedFrom = m_stepsTaken > 0 ? m_lastStep + m_thresholds.settle : m_first + m_thresholds.startGrace;
    if (seconds < judgedFrom)
        return false;
    const bool full = waiting >= m_thresholds.limit;
    const bool sustained = m_behind && seconds - std::max(m_behindSince, judgedFrom) >= m_thresholds.sustain;
    if (!full && !sustained)
        return false;
    ++m_stepsTaken;
    m_lastStep = seconds;
    // The next step is judged on the queue as the faster preset leaves it.
    m_behind = false;
    return true;
}

}
