#include "KivoVesk/Recording/PulseAudioStream.h"

#include <pulse/simple.h>

namespace kivo {

pa_sample_spec pulseAudioSampleFormat()
{
    pa_sample_spec sampleFormat {};
    sampleFormat.format = PA_SAMPLE_FLOAT32LE;
    sampleFormat.rate = pulseAudioSampleRate;
    sampleFormat.channels = pulseAudioChannels;
    return sampleFormat;
}

pa_buffer_attr pulseAudioBufferAttributes(PulseAudioDirection direction, std::uint32_t bufferFrames)
{
    const auto bytes = static_cast<std::uint32_t>(bufferFrames * pulseAudioChannels * sizeof(float));
    pa_buffer_attr attributes {};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    if (direction == PulseAudioDirection::record) {
        attributes.fragsize = bytes;
        attributes.tlength = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(-1);
    } else {
        // Short requests, so that each write moves the clock on by a little.
        attributes.tlength = bytes;
        attributes.minreq = bytes / 4;
        // Playback begins with the first request's worth: the server's own
        // choice (the whole target) may never be reached once it adds the
        // output's latency to the target.
        attributes.prebuf = bytes / 4;
        attributes.fragsize = static_cast<std::uint32_t>(-1);
    }
    return attributes;
}

pa_simple* openPulseAudioStream(
    PulseAudioDirection direction, const std::string& device, const char* streamName, std::uint32_t bufferFrames, int* serverError)
{
    const pa_sample_spec sampleFormat = pulseAudioSampleFormat();
    const pa_buffer_attr attributes = pulseAudioBufferAttributes(direction, bufferFrames);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Kivo Vesk", direction == PulseAudioDirection::record ? PA_STREAM_RECORD : PA_STREAM_PLAYBACK,
        device.empty() ? nullptr : device.c_str(), streamName, &sampleFormat, nullptr, &attributes, &error);
    if (serverError)
        *serverError = error;
    return stream;
}

}
