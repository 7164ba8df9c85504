#pragma once

#include <vector>

struct SwrContext;

namespace kivo {

// Converts interleaved float audio of one input format to 48 kHz stereo float,
// keeping its filter state from one buffer to the next (libswresample).
class AudioResampler {
public:
    AudioResampler(int inputRate, int inputChannels);
    ~AudioResampler();
    AudioResampler(const AudioResampler&) = delete;
    AudioResampler& operator=(const AudioResampler&) = delete;

    bool accepts(int rate, int channels) const { return rate == m_rate && channels == m_channels; }
    // Throws RecordingError::invalidAudio when conversion fails.
    std::vector<float> convert(const std::vector<float>& input);

private:
    int m_rate;
    int m_channels;
    SwrContext* m_context = nullptr;
};

}
