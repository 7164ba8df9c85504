#pragma once

#include "KivoVesk/Recording/AudioCaptureSource.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace kivo {

// An input of the sound server (PulseAudio, or PipeWire through its PulseAudio
// service): the default output's monitor for system audio, the default source
// (or a named one) for the microphone, read as 48 kHz stereo float in 10 ms
// pieces on a thread of its own. Each piece is stamped with the host time of its
// first frame by its sample count (AudioPieceStamper).
class PulseAudioSource final : public AudioCaptureSource {
public:
    PulseAudioSource(AudioInputKind kind, std::string device);
    ~PulseAudioSource() override;

    void start(Deliver deliver) override;
    void stop() override;

    // How long a stream the server refuses is asked for again: a server that
    // is starting (the desktop's after login, or one started again) refuses
    // it until it is up.
    static constexpr std::chrono::milliseconds openPatience { 5000 };

private:
    AudioInputKind m_kind;
    std::string m_device;
    std::atomic<bool> m_running { false };
    std::thread m_thread;
    void* m_stream = nullptr;
};

std::unique_ptr<AudioCaptureSource> makePulseAudioSource(AudioInputKind kind, const std::optional<std::string>& device);

}
