#include "KivoVesk/Recording/PulseAudioSource.h"

#include "KivoVesk/Recording/AudioPieceStamper.h"
#include "KivoVesk/Recording/HostClock.h"
#include "KivoVesk/Recording/PulseAudioStream.h"
#include "KivoVesk/Recording/RecordingError.h"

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
    pa_simple* stream = openPulseAudioStream(PulseAudioDirection::record, m_device, "recording", 480);
    if (!stream)
        throw RecordingError::invalidAudio();
    m_stream = stream;
    m_running = true;
    m_thread = std::thread([this, stream, deliver = std::move(deliver)] {
        AudioPieceStamper stamper(48000);
        // What the server hands over at once when the stream starts is older
        // sound: it is held until the first read that has to wait, and stamped
        // back from there.
        std::vector<AudioSampleBuffer> backlog;
        std::optional<MediaTime> previousRead;
        bool started = false;
        while (m_running) {
            AudioSampleBuffer buffer;
            buffer.samples.resize(480 * 2);
            int readError = 0;
            if (pa_simple_read(stream, buffer.samples.data(), buffer.samples.size() * sizeof(float), &readError) < 0)
                return;
            const MediaTime readAt = hostTimeNow();
            const bool waited = previousRead && readAt - *previousRead > MediaTime(2, 1000);
            previousRead = readAt;
            if (started) {
                buffer.presentationTime = stamper.stamp(readAt, buffer.frameCount());
                deliver(std::move(buffer));
                continue;
            }
            backlog.push_back(std::move(buffer));
            if (!waited)
                continue;
            started = true;
            std::vector<std::int64_t> lengths;
            for (const auto& piece : backlog)
                lengths.push_back(piece.frameCount());
            const auto stamps = stamper.stampBacklog(readAt, lengths);
            for (std::size_t i = 0; i < backlog.size(); ++i) {
                backlog[i].presentationTime = stamps[i];
                deliver(std::move(backlog[i]));
            }
            backlog.clear();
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
