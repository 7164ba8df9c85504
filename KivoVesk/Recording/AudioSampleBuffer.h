#pragma once

#include "KivoVesk/Recording/MediaTime.h"

#include <cstdint>
#include <vector>

namespace kivo {

// Captured or mixed audio: 32-bit float samples, channels interleaved, stamped
// with the presentation time of its first frame.
struct AudioSampleBuffer {
    MediaTime presentationTime;
    int sampleRate = 48000;
    int channels = 2;
    std::vector<float> samples;

    std::int64_t frameCount() const { return channels > 0 ? static_cast<std::int64_t>(samples.size()) / channels : 0; }
    MediaTime duration() const { return MediaTime(frameCount(), sampleRate); }
    MediaTime end() const { return presentationTime + duration(); }
};

}
