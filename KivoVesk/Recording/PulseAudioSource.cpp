#include "KivoVesk/Recording/PulseAudioSource.h"

#include "KivoVesk/Recording/AudioPieceStamper.h"
#include "KivoVesk/Recording/HostClock.h"
#include "KivoVesk/Recording/PulseAudioStream.h"
#include "KivoVesk/Recording/RecordingError.h"
#include "Platform/Log.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <deque>

namespace kivo {

namespace {

const Logger& soundInputLog()
{
    static const Logger log("com.kivo.vesk", "recording");
    return log;
}

}

PulseAudioSource::PulseAudioSource(AudioInputKind kind, std::string device)
    : m_kind(kind)
    , m_device(std::move(device))
{
}

PulseAudioSource::~PulseAudioSource()
{
    stop();
}

void PulseAudioSource::start(Deliver deliver)
{
    const auto giveUp = std::chrono::steady_clock::now() + openPatience;
    int serverError = 0;
    pa_simple* stream = nullptr;
    int refusals = 0;
    while (!(stream = openPulseAudioStream(PulseAudioDirection::record, m_device, "recording", 480, &serverError))) {
        if (++refusals == 1)
            soundInputLog().notice("The sound server refused the input " + m_device + " (" + pa_strerror(serverError) + "): asked again");
        if (std::chrono::steady_clock::now() >= giveUp) {
            soundInputLog().error("The sound server refused the input " + m_device + " " + std::to_string(refusals) + " times, the last: "
                + pa_strerror(serverError));
            throw RecordingError(m_kind == AudioInputKind::microphone ? RecordingError::Case::microphoneUnavailable
                                                                      : RecordingError::Case::systemSoundUnavailable);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (refusals > 0)
        soundInputLog().notice("The sound server opened the input " + m_device + " after " + std::to_string(refusals) + " refusals");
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
        return std::make_unique<PulseAudioSource>(kind, "@DEFAULT_MONITOR@");
    return std::make_unique<PulseAudioSource>(kind, device.value_or("@DEFAULT_SOURCE@"));
}

}
