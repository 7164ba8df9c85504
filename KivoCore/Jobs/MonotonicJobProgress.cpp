/*
 * Turns one job's reports into rising values from 0 to 1, with one reporter at a time calling the
 * sink.
 */
#include "KivoCore/Jobs/MonotonicJobProgress.h"

#include <algorithm>
#include <cmath>

namespace kivo {

void MonotonicJobProgress::report(double fraction, int index, int count)
{
    reportValue((fraction + double(index)) / double(count));
}

void MonotonicJobProgress::reportValue(double value)
{
    if (!std::isfinite(value))
        return;
    value = std::clamp(value, 0.0, 1.0);
    std::unique_lock lock(m_mutex);
    if (value <= m_last)
        return;
    m_last = value;
    if (m_delivering)
        return; // the reporter delivering now hands this value on after its own
    m_delivering = true;
    // If 0.3 and 0.5 arrive while 0.2 is being delivered, the next round hands on only 0.5.
    while (m_delivered < m_last) {
        double next = m_last;
        m_delivered = next;
        lock.unlock();
        try {
            m_sink(next);
        } catch (...) {
            lock.lock();
            // Left set, this flag would make every later report return without delivering.
            m_delivering = false;
            throw;
        }
        lock.lock();
    }
    m_delivering = false;
}

}
