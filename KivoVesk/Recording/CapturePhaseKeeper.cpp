#include "KivoVesk/Recording/CapturePhaseKeeper.h"

#include <algorithm>
#include <cstring>

namespace kivo {

namespace {

// Repeats among the last second's captures that show the slots sitting where
// the screen changes: at least two (one is a single late capture), and at most
// a fifth (a screen changing at 45 frames a second or less repeats more).
constexpr double fewestRepeats = 2;
constexpr double mostRepeatsShare = 0.2;
constexpr std::chrono::seconds firstWait { 2 };
constexpr std::chrono::seconds longestWait { 64 };

}

CapturePhaseKeeper::CapturePhaseKeeper(int fps)
    : m_fps(std::max(1, fps))
    , m_wait(firstWait)
{
}

bool CapturePhaseKeeper::observe(bool repeatsThePictureBefore, bool onTime, Clock::time_point at)
{
    const bool counted = repeatsThePictureBefore && onTime && m_lastOnTime;
    m_lastOnTime = onTime;
    m_recent.push_back(counted);
    m_recentRepeats += counted ? 1 : 0;
    if (static_cast<int>(m_recent.size()) > m_fps) {
        m_recentRepeats -= m_recent.front() ? 1 : 0;
        m_recent.pop_front();
    }
    if (static_cast<int>(m_recent.size()) < m_fps || m_recentRepeats < fewestRepeats
        || m_recentRepeats > mostRepeatsShare * m_fps)
        return false;
    if (m_moved && at - m_movedAt < m_wait)
        return false;
    if (m_moved)
        m_wait = std::min<Clock::duration>(m_wait * 2, longestWait);
    m_moved = true;
    m_movedAt = at;
    ++m_moves;
    const Clock::duration period = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / m_fps;
    m_offset = (m_offset + period / 2) % period;
    // The next judgement is of captures taken at the new place.
    m_recent.clear();
    m_recentRepeats = 0;
    return true;
}

bool CapturePhaseKeeper::samePicture(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format() || a.isNull())
        return false;
    const auto bytes = static_cast<std::size_t>(a.width()) * static_cast<std::size_t>(a.depth()) / 8;
    for (int y = 0; y < a.height(); y += 4) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), bytes) != 0)
            return false;
    }
    return true;
}

}
