#include "KivoVesk/Recording/PulseAudioSource.h"

#include "KivoVesk/Recording/HostClock.h"
#include "KivoVesk/Recording/RecordingError.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace kivo {

PulseAudioSource::PulseAudioSource(std::string device)
    : m_device(std::move(device))
{
}

PulseAudioSource::~PulseAudioSource()
{
    stop();
}

void PulseAudioSource::start(Deliver deliver)
{
    pa_sample_spec sampleFormat {};
    sampleFormat.format = PA_SAMPLE_FLOAT32LE;
    sampleFormat.rate = 48000;
    sampleFormat.channels = 2;
    pa_buffer_attr attributes {};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.fragsize = 480 * 2 * sizeof(float);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Kivo Vesk", PA_STREAM_RECORD, m_device.c_str(), "recording", &sampleFormat, nullptr, &attributes, &error);
    if (!stream)
        throw RecordingError::invalidAudio();
    m_stream = stream;
    m_running = true;
    m_thread = std::thread([this, stream, deliver = std::move(deliver)] {
        std::optional<MediaTime> origin;
        std::int64_t framesRead = 0;
        while (m_running) {
            AudioSampleBuffer buffer;
            buffer.samples.resize(480 * 2);
            int readError = 0;
            if (pa_simple_read(stream, buffer.samples.data(), buffer.samples.size() * sizeof(float), &readError) < 0)
                return;
            // Where this piece began by the clock: now, less the server's latency and its own length.
            pa_usec_t latency = pa_simple_get_latency(stream, &readError);
            const MediaTime measured = hostTimeNow() - MediaTime(static_cast<std::int64_t>(latency) + 10000, 1'000'000);
            if (!origin)
                origin = measured;
            // Counted on from the first piece, so stamps do not jitter and pieces never
            // overlap; but a server that stopped delivering for a while (an idle sink)
            // moves the count forward to the clock, leaving the gap silent.
            MediaTime expected = *origin + MediaTime(framesRead, 48000);
            if ((measured - expected).seconds() > 0.05)
                origin = measured - MediaTime(framesRead, 48000);
            buffer.presentationTime = *origin + MediaTime(framesRead, 48000);
            framesRead += buffer.frameCount();
            deliver(std::move(buffer));
        }
    });
}

void PulseAudioSource::stop()
{
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    if (m_stream) {
        pa_simple_free(static_cast<pa_simple*>(m_stream));
        m_stream = nullptr;
    }
}

std::unique_ptr<AudioCaptureSource> makePulseAudioSource(AudioInputKind kind, const std::optional<std::string>& device)
{
    if (kind == AudioInputKind::systemAudio)
        return std::make_unique<PulseAudioSource>("@DEFAULT_MONITOR@");
    return std::make_unique<PulseAudioSource>(device.value_or("@DEFAULT_SOURCE@"));
}

}
