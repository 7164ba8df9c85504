#pragma once

#include <cstdint>
#include <string>

struct pa_simple;

namespace kivo {

// The sound server's (PulseAudio, or PipeWire through its PulseAudio service)
// sample format for everything the recording engine and the review player move:
// 48 kHz stereo 32-bit float.
constexpr int pulseAudioSampleRate = 48000;
constexpr int pulseAudioChannels = 2;

enum class PulseAudioDirection { record, playback };

// Opens a stream of the shared format: recording from `device` (a source or
// monitor name) or playing to it (empty: the default output). `bufferFrames`
// is the recording's fragment, or the playback's target length (what the server
// holds ahead of the speaker). Null when the server cannot be reached or
// refuses; `serverError` then holds the server's reason (a PA_ERR_ code).
pa_simple* openPulseAudioStream(PulseAudioDirection direction, const std::string& device, const char* streamName, std::uint32_t bufferFrames,
    int* serverError = nullptr);

}
