#pragma once

#include "KivoVesk/Recording/AudioSampleBuffer.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kivo {

class AudioResampler;

// Places system and microphone audio on the movie's timeline (48 kHz stereo
// float) and emits one mixed stream in blocks of at most 1024 frames, silence
// where no source sounds. With both sources the output waits for the slower one,
// but never falls more than a second (48000 frames) behind the faster: an input
// holds its pieces back for up to about 0.7 s while a late read is weighed
// (AudioPieceStamper), and what comes behind the output is no longer heard.
class RecordingAudioMixer {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;
    static constexpr std::int64_t blockFrames = 1024;
    static constexpr std::int64_t maximumLag = 48000;

    using Emit = std::function<void(AudioSampleBuffer)>;

    RecordingAudioMixer(bool systemEnabled, bool micEnabled);
    ~RecordingAudioMixer();

    // Throws RecordingError::invalidAudio for unusable input.
    void append(const AudioSampleBuffer& buffer, const MediaTime& outputTime, bool isMicrophone, const Emit& deliver);
    void flush(const MediaTime& endTime, const Emit& deliver);

    std::int64_t cursor() const { return m_cursor; }

private:
    struct Chunk {
        std::int64_t start = 0;
        std::vector<float> samples; // interleaved stereo

        std::int64_t end() const { return start + static_cast<std::int64_t>(samples.size()) / channels; }
    };

    std::vector<float> converted(const AudioSampleBuffer& buffer, bool isMicrophone);
    void mixUpTo(std::int64_t position, const Emit& deliver);

    bool m_systemEnabled;
    bool m_micEnabled;
    std::vector<Chunk> m_system;
    std::vector<Chunk> m_mic;
    std::int64_t m_systemEnd = 0;
    std::int64_t m_micEnd = 0;
    std::int64_t m_cursor = 0;
    std::map<bool, std::unique_ptr<AudioResampler>> m_converters;
};

}
