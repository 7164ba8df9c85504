#include "KivoVesk/Recording/PulseAudioSource.h"

#include "KivoVesk/Recording/AudioPieceStamper.h"
#include "KivoVesk/Recording/HostClock.h"
#include "KivoVesk/Recording/PulseAudioStream.h"
#include "KivoVesk/Recording/RecordingError.h"

#include <pulse/simple.h>

#include <deque>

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
    pa_simple* stream = openPulseAudioStream(PulseAudioDirection::record, m_device, "recording", 480);
    if (!stream)
        throw RecordingError::invalidAudio();
    m_stream = stream;
    m_running = true;
    m_thread = std::thread([this, stream, deliver = std::move(deliver)] {
        AudioPieceStamper stamper(pulseAudioSampleRate);
        // Pieces wait here while the stamper weighs a late read (and the
        // start); they go out in order, each with its stamp.
        std::deque<AudioSampleBuffer> held;
        auto send = [&](int count) {
            for (; count > 0 && !held.empty(); --count) {
                AudioSampleBuffer piece = std::move(held.front());
                held.pop_front();
                piece.presentationTime = stamper.stampOfNext(piece.frameCount());
                deliver(std::move(piece));
            }
        };
        // Once stopped, the sound the server already kept (a reader behind on
        // a busy machine) is still read, up to a second of it: it belongs
        // before the stop. The first read that has to wait for new sound ends it.
        int readAfterStop = 0;
        while (true) {
            const bool stopping = !m_running;
            AudioSampleBuffer buffer;
            buffer.samples.resize(480 * pulseAudioChannels);
            int readError = 0;
            const MediaTime asked = hostTimeNow();
            if (pa_simple_read(stream, buffer.samples.data(), buffer.samples.size() * sizeof(float), &readError) < 0)
                break;
            const MediaTime readAt = hostTimeNow();
            if (stopping && (readAt - asked > MediaTime(2, 1000) || ++readAfterStop > 100))
                break;
            const std::int64_t frames = buffer.frameCount();
            held.push_back(std::move(buffer));
            send(stamper.add(readAt, frames));
        }
        send(stamper.releaseAll());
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
