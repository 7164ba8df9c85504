#pragma once

#include <pulse/def.h>
#include <pulse/sample.h>

#include <cstdint>

namespace kivo {

// The sound server's (PulseAudio, or PipeWire through its PulseAudio service)
// sample format for everything the recording engine and the review player move:
// 48 kHz stereo 32-bit float.
constexpr int pulseAudioSampleRate = 48000;
constexpr int pulseAudioChannels = 2;

pa_sample_spec pulseAudioSampleFormat();

// What a recording stream of the shared format asks the server to hold: its
// sound in fragments of `fragmentFrames`, the rest the server's choice.
pa_buffer_attr pulseAudioRecordBufferAttributes(std::uint32_t fragmentFrames);

}
