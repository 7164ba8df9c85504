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
        MediaTime length = t - maxTime(*m_pauseStart, *m_origin);
        if (length.isNumeric() && length > MediaTime::zero())
            m_removed = m_removed + length;
    }
    m_pauseStart.reset();
}

std::optional<MediaTime> RecordingTimeline::map(const MediaTime& p) const
{
    if (!m_origin || m_pauseStart || !p.isNumeric() || p < *m_origin)
        return std::nullopt;
    MediaTime r = (p - *m_origin) - m_removed;
    if (r < MediaTime::zero())
        return std::nullopt;
    return r;
}

MediaTime RecordingTimeline::elapsed(const MediaTime& now) const
{
    if (!m_origin)
        return MediaTime::zero();
    MediaTime end = m_pauseStart ? *m_pauseStart : now;
    return maxTime(MediaTime::zero(), (end - *m_origin) - m_removed);
}

}
