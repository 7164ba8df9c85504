/*
 * Turns capture times into movie times from an origin set once, one open pause at most and a list
 * of ended pauses. Resuming moves the open pause into that list; the lookups walk it and stop
 * early, so pauses must come in time order.
 */
#include "KivoVesk/Recording/RecordingTimeline.h"

namespace kivo {

void RecordingTimeline::start(const MediaTime& t)
{
    if (!m_origin && t.isNumeric())
        m_origin = t;
}

void RecordingTimeline::pause(const MediaTime& t)
{
    if (!m_pauseStart && t.isNumeric())
        m_pauseStart = t;
}

void RecordingTimeline::resume(const MediaTime& t)
{
    if (!m_pauseStart)
        return;
    if (m_origin) {
        // A pause begun before the origin counts from the origin: origin 5, paused at 3, resumed
        // at 9 removes 4 seconds, not 6.
        const MediaTime from = maxTime(*m_pauseStart, *m_origin);
        const MediaTime length = t - from;
        if (length.isNumeric() && length > MediaTime::zero()) {
            m_removed = m_removed + length;
            m_pauses.push_back({ from, t });
        }
    }
    m_pauseStart.reset();
}

std::optional<MediaTime> RecordingTimeline::map(const MediaTime& p) const
{
    if (!m_origin || !p.isNumeric() || p < *m_origin || (m_pauseStart && p >= *m_pauseStart))
        return std::nullopt;
    MediaTime removedBefore = MediaTime::zero();
    for (const Pause& pause : m_pauses) {
        if (p < pause.start)
            break;
        if (p < pause.end)
            return std::nullopt;
        removedBefore = removedBefore + (pause.end - pause.start);
    }
    // With origin 10 and a pause from 12 to 15, time 16 maps to (16 - 10) - 3 = 3 seconds.
    return (p - *m_origin) - removedBefore;
}

std::optional<std::pair<MediaTime, MediaTime>> RecordingTimeline::firstRecordedStretch(const MediaTime& from, const MediaTime& to) const
{
    if (!m_origin || !from.isNumeric() || !to.isNumeric())
        return std::nullopt;
    MediaTime begin = maxTime(from, *m_origin);
    MediaTime end = to;
    for (const Pause& pause : m_pauses) {
        if (begin >= pause.end)
            continue;
        if (begin >= pause.start) {
            // The walk goes on, since the next pause may cut the moved beginning too.
            begin = pause.end;
            continue;
        }
        end = minTime(end, pause.start);
        break;
    }
    if (m_pauseStart)
        end = minTime(end, *m_pauseStart);
    if (end <= begin)
        return std::nullopt;
    return std::make_pair(begin, end);
}

MediaTime RecordingTimeline::elapsed(const MediaTime& now) const
{
    if (!m_origin)
        return MediaTime::zero();
    // During an open pause the count stands still at its start.
    MediaTime end = m_pauseStart ? *m_pauseStart : now;
    return maxTime(MediaTime::zero(), (end - *m_origin) - m_removed);
}

}
