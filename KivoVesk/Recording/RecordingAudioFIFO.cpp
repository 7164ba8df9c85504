/*
 * Queues audio buffers in a fixed ring under two limits at once, slots and frames. append evicts
 * through takeOldest until the new buffer fits, so head, count and frame total change together,
 * and it returns the lost span, or nothing when all fitted. There is no lock, so calls from
 * several threads must be serialised by the caller.
 */
#include "KivoVesk/Recording/RecordingAudioFIFO.h"

#include <algorithm>

namespace kivo {

// At least one slot, because ring positions are taken modulo capacity().
RecordingAudioFIFO::RecordingAudioFIFO(std::int64_t maximumFrames, int slotCount)
    : m_maximumFrames(maximumFrames)
    , m_slots(static_cast<std::size_t>(std::max(1, slotCount)))
{
}

std::optional<RecordingAudioFIFO::Dropped> RecordingAudioFIFO::append(AudioSampleBuffer buffer)
{
    std::optional<Dropped> dropped;
    auto noteDropped = [&](const MediaTime& start, const MediaTime& end, std::int64_t frames) {
        if (!dropped)
            dropped = Dropped { 0, start, end };
        dropped->frames += frames;
        dropped->end = end;
    };
    std::int64_t n = buffer.frameCount();
    if (n > m_maximumFrames) {
        // Keep the newest frames that fit; the front of this buffer is the part lost.
        std::int64_t excess = n - m_maximumFrames;
        MediaTime start = buffer.presentationTime;
        buffer.samples.erase(buffer.samples.begin(), buffer.samples.begin() + excess * buffer.channels);
        buffer.presentationTime = buffer.presentationTime + MediaTime(excess, buffer.sampleRate);
        while (m_count > 0) {
            auto old = takeOldest();
            noteDropped(old->presentationTime, old->end(), old->frameCount());
        }
        // Older buffers went first, so the lost span starts at theirs and ends where the trimmed
        // buffer now begins.
        noteDropped(dropped ? dropped->start : start, buffer.presentationTime, excess);
        n = m_maximumFrames;
    }
    // With 90000 of 96000 frames held, a 10000-frame buffer finds 6000 free, so the oldest goes. n
    // is within the limit by now, so an emptied queue takes it.
    while (m_count > 0 && (m_count == capacity() || m_maximumFrames - m_frameCount < n)) {
        auto old = takeOldest();
        noteDropped(old->presentationTime, old->end(), old->frameCount());
    }
    m_slots[static_cast<std::size_t>((m_head + m_count) % capacity())] = std::move(buffer);
    ++m_count;
    m_frameCount += n;
    return dropped;
}

std::optional<AudioSampleBuffer> RecordingAudioFIFO::takeOldest()
{
    if (m_count == 0)
        return std::nullopt;
    auto& slot = m_slots[static_cast<std::size_t>(m_head)];
    AudioSampleBuffer buffer = std::move(*slot);
    slot.reset();
    m_frameCount -= buffer.frameCount();
    m_head = (m_head + 1) % capacity();
    --m_count;
    return buffer;
}

const AudioSampleBuffer* RecordingAudioFIFO::oldest() const
{
    return m_count == 0 ? nullptr : &*m_slots[static_cast<std::size_t>(m_head)];
}

void RecordingAudioFIFO::removeAll()
{
    while (m_count > 0)
        takeOldest();
}

}
