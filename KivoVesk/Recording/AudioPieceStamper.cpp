#include "KivoVesk/Recording/AudioPieceStamper.h"

namespace kivo {

namespace {

// A fall of the implied start by more than this is a read of kept sound (a
// backlog), not the scatter of a scheduler's wake-ups.
const MediaTime jitter(2, 1000);
// Settled: this long, and at least this many reads, without such a fall. A
// reader draining kept sound on a busy machine is itself cut short by other
// work (reads a few tens of milliseconds apart that look paced), so only half
// a second of reads at the sound's own pace shows that nothing was kept.
const MediaTime settledSpan(1, 2);
constexpr int settledReads = 20;

}

AudioPieceStamper::AudioPieceStamper(int sampleRate, MediaTime stallLimit)
    : m_rate(sampleRate)
    , m_stallLimit(stallLimit)
{
}

int AudioPieceStamper::add(const MediaTime& readAt, std::int64_t frames)
{
    m_frames += frames;
    // Where frame 0 would lie by this read's arrival.
    const MediaTime impliedStart = readAt - MediaTime(m_frames, m_rate);
    if (m_held == 0 && m_origin && impliedStart - *m_earliestStart <= m_stallLimit) {
        m_earliestStart = minTime(*m_earliestStart, impliedStart);
        return 1;
    }
    int released = 0;
    if (m_held > 0 && impliedStart - m_heldEarliest > m_stallLimit) {
        // Late against the held pieces themselves: they are placed by what
        // was seen up to here, and this read is weighed on its own.
        released = m_held;
        settle();
    }
    ++m_held;
    // Falls are counted against the implied start at the last one, so that a
    // slow drain (reads a little faster than the sound) counts too.
    if (m_held == 1 || impliedStart < m_fallenTo - jitter) {
        m_fellAt = readAt;
        m_fallenTo = impliedStart;
        m_readsSinceFall = 0;
    } else {
        ++m_readsSinceFall;
    }
    m_heldEarliest = m_held == 1 ? impliedStart : minTime(m_heldEarliest, impliedStart);
    const bool backOnTime = m_origin && m_heldEarliest - *m_earliestStart <= m_stallLimit;
    const bool paced = m_readsSinceFall >= settledReads && readAt - m_fellAt >= settledSpan;
    if (!backOnTime && !paced)
        return released;
    released += m_held;
    settle();
    return released;
}

int AudioPieceStamper::releaseAll()
{
    const int released = m_held;
    if (m_held > 0)
        settle();
    return released;
}

void AudioPieceStamper::settle()
{
    if (!m_origin) {
        m_origin = m_heldEarliest;
        m_earliestStart = m_heldEarliest;
    } else if (const MediaTime gap = m_heldEarliest - *m_earliestStart; gap > m_stallLimit) {
        // The input was quiet: the held pieces begin after a silent stretch.
        *m_origin = *m_origin + gap;
        m_earliestStart = m_heldEarliest;
    } else {
        m_earliestStart = minTime(*m_earliestStart, m_heldEarliest);
    }
    m_held = 0;
}

MediaTime AudioPieceStamper::stampOfNext(std::int64_t frames)
{
    const MediaTime stamp = m_origin.value_or(MediaTime::zero()) + MediaTime(m_stampedFrames, m_rate);
    m_stampedFrames += frames;
    return stamp;
}

}
