#pragma once

#include "KivoVesk/Recording/AudioCaptureSource.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

struct pa_simple;

namespace kivo {

// An input of the sound server (PulseAudio, or PipeWire through its PulseAudio
// service): the default output's monitor for system audio, the default source
// (or a named one) for the microphone, read as 48 kHz stereo float in 10 ms
// pieces on a thread of its own. Each piece is stamped with the host time of its
// first frame by its sample count (AudioPieceStamper). A server that goes away
// while the input runs (killed, or restarted) is told as the input lost, and
// asked for the input again twice a second: a server that comes back gives
// the sound again from then on, told as the input back.
class PulseAudioSource final : public AudioCaptureSource {
public:
    PulseAudioSource(AudioInputKind kind, std::string device);
    ~PulseAudioSource() override;

    void start(Deliver deliver, Changed changed) override;
    void stop() override;
    void abandon() override;

    // How long a stream the server refuses is asked for again: a server that
    // is starting (the desktop's after login, or one started again) refuses
    // it until it is up.
    static constexpr std::chrono::milliseconds openPatience { 5000 };
    // How often a server that went away while the input ran is asked again.
    static constexpr std::chrono::milliseconds reopenInterval { 500 };

private:
    struct Reading;
    static void read(const std::shared_ptr<Reading>& reading, const std::string& device, pa_simple* stream);

    AudioInputKind m_kind;
    std::string m_device;
    std::shared_ptr<Reading> m_reading;
    std::thread m_thread;
};

std::unique_ptr<AudioCaptureSource> makePulseAudioSource(AudioInputKind kind, const std::optional<std::string>& device);

}
