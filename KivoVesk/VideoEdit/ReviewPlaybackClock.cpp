/*
 * Holds a time and the instant it was anchored at, under one mutex, and works out the current time
 * when asked.
 */
#include "KivoVesk/VideoEdit/ReviewPlaybackClock.h"

#include <algorithm>

namespace kivo {

void ReviewPlaybackClock::stopAt(double seconds)
{
    std::lock_guard lock(m_mutex);
    m_seconds = seconds;
    m_running = false;
}

void ReviewPlaybackClock::runFrom(double seconds, Instant host)
{
    std::lock_guard lock(m_mutex);
    m_seconds = seconds;
    m_anchor = host;
    m_running = true;
}

double ReviewPlaybackClock::now(Instant host) const
{
    std::lock_guard lock(m_mutex);
    if (!m_running)
        return m_seconds;
    // Before the anchor the difference is negative and counts as 0: 100 ms into a 250 ms wait,
    // m_seconds is returned unchanged.
    return m_seconds + std::max(0.0, std::chrono::duration<double>(host - m_anchor).count());
}

bool ReviewPlaybackClock::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

}
