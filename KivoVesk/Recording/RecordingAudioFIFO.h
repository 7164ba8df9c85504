#pragma once

#include "KivoVesk/Recording/AudioSampleBuffer.h"

#include <optional>
#include <vector>

namespace kivo {

// Mixed audio waiting for the encoder: a fixed ring of slots holding at most
// maximumFrames frames. On overflow the oldest audio goes first; a buffer longer
// than the whole limit keeps its newest maximumFrames frames, so the queue never
// loses the latest sound.
class RecordingAudioFIFO {
public:
    struct Dropped {
        std::int64_t frames = 0;
        MediaTime start;
        MediaTime end;
    };

    RecordingAudioFIFO(std::int64_t maximumFrames = 96000, int slotCount = 96);

    std::optional<Dropped> append(AudioSampleBuffer buffer);
    std::optional<AudioSampleBuffer> takeOldest();
    const AudioSampleBuffer* oldest() const;
    void removeAll();

    int count() const { return m_count; }
    std::int64_t frameCount() const { return m_frameCount; }
    bool isEmpty() const { return m_count == 0; }
    int capacity() const { return static_cast<int>(m_slots.size()); }

private:
    std::int64_t m_maximumFrames;
    std::vector<std::optional<AudioSampleBuffer>> m_slots;
    int m_head = 0;
    int m_count = 0;
    std::int64_t m_frameCount = 0;
};

}
