#pragma once

#include "KivoVesk/Recording/AudioCaptureSource.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>


namespace kivo {

class PulseAudioCaptureStream;

// An input of the sound server (PulseAudio, or PipeWire through its PulseAudio
// service): the default output's monitor for system audio, the default source
// (or a named one) for the microphone, read as 48 kHz stereo float in 10 ms
// pieces on a thread of its own. Each piece is stamped with the host time of its
// first frame by its sample count (AudioPieceStamper). A server that goes away
// while the input runs (killed, or restarted) is told as the input lost, and
// asked for the input again twice a second: a server that comes back gives
// the sound again from then on, told as the input back. A server that stops
// answering (stopped, or hung) is taken for gone as well.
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
    // How long the input waits for sound from a server that gives none
    // before it takes it for gone: a stopped one never gives it, and one
    // starved on a busy machine gives it late by a few hundredths of a second.
    static constexpr std::chrono::milliseconds answerPatience { 1000 };
    // The same before a stream's first sound: the server may have made the
    // output's sound up to two seconds ahead (its longest latency, kept while
    // no stream asks for less), and a monitor opened then hears nothing
    // until the next of those renders.
    static constexpr std::chrono::milliseconds firstSoundPatience { 4000 };

private:
    struct Reading;
    static void read(const std::shared_ptr<Reading>& reading, const std::string& device, std::unique_ptr<PulseAudioCaptureStream> stream);

    AudioInputKind m_kind;
    std::string m_device;
    std::shared_ptr<Reading> m_reading;
    std::thread m_thread;
};

std::unique_ptr<AudioCaptureSource> makePulseAudioSource(AudioInputKind kind, const std::optional<std::string>& device);

}
