#include "KivoVesk/Recording/AudioPieceStamper.h"

namespace kivo {

AudioPieceStamper::AudioPieceStamper(int sampleRate, MediaTime stallLimit)
    : m_rate(sampleRate)
    , m_stallLimit(stallLimit)
{
}

MediaTime AudioPieceStamper::stamp(const MediaTime& readAt, std::int64_t frames)
{
    const MediaTime counted(m_frames, m_rate);
    const MediaTime end(m_frames + frames, m_rate);
    // Where frame 0 would lie by this piece's arrival; steady delivery keeps it still.
    const MediaTime impliedStart = readAt - end;
    if (!m_origin) {
        m_origin = impliedStart;
        m_earliestStart = impliedStart;
    } else if (impliedStart < *m_earliestStart) {
        m_earliestStart = impliedStart;
    } else if (const MediaTime late = impliedStart - *m_earliestStart; late > m_stallLimit) {
        *m_origin = *m_origin + late;
        m_earliestStart = impliedStart;
    }
    m_frames += frames;
    return *m_origin + counted;
}

std::vector<MediaTime> AudioPieceStamper::stampBacklog(const MediaTime& readAt, const std::vector<std::int64_t>& frames)
{
    std::int64_t total = 0;
    for (std::int64_t length : frames)
        total += length;
    // Frame 0 of the count lies where the backlog began, counted back from this arrival.
    const MediaTime impliedStart = readAt - MediaTime(m_frames + total, m_rate);
    if (!m_origin || impliedStart < *m_earliestStart)
        m_earliestStart = impliedStart;
    if (!m_origin)
        m_origin = impliedStart;
    std::vector<MediaTime> stamps;
    for (std::int64_t length : frames) {
        stamps.push_back(*m_origin + MediaTime(m_frames, m_rate));
        m_frames += length;
    }
    return stamps;
}

}
