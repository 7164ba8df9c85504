#pragma once

#include <pulse/def.h>
#include <pulse/sample.h>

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

pa_sample_spec pulseAudioSampleFormat();

// What a stream of the shared format asks the server to hold: `bufferFrames`
// is the recording's fragment, or the playback's target length (what the
// server holds ahead of the speaker).
pa_buffer_attr pulseAudioBufferAttributes(PulseAudioDirection direction, std::uint32_t bufferFrames);

// Opens a stream of the shared format: recording from `device` (a source or
// monitor name) or playing to it (empty: the default output). Null when the
// server cannot be reached or refuses; `serverError` then holds the server's
// reason (a PA_ERR_ code).
pa_simple* openPulseAudioStream(PulseAudioDirection direction, const std::string& device, const char* streamName, std::uint32_t bufferFrames,
    int* serverError = nullptr);

}
