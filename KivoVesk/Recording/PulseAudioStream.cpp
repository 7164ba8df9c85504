/*
 * Builds the sample format and the buffer request that recording streams hand to the sound server.
 */
#include "KivoVesk/Recording/PulseAudioStream.h"

namespace kivo {

pa_sample_spec pulseAudioSampleFormat()
{
    pa_sample_spec sampleFormat {};
    sampleFormat.format = PA_SAMPLE_FLOAT32LE;
    sampleFormat.rate = pulseAudioSampleRate;
    sampleFormat.channels = pulseAudioChannels;
    return sampleFormat;
}

pa_buffer_attr pulseAudioRecordBufferAttributes(std::uint32_t fragmentFrames)
{
    pa_buffer_attr attributes {};
    // The largest unsigned value asks the server for its default.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    // Counted in bytes: 480 frames of two 4-byte floats make 3840.
    attributes.fragsize = static_cast<std::uint32_t>(fragmentFrames * pulseAudioChannels * sizeof(float));
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    return attributes;
}

}
