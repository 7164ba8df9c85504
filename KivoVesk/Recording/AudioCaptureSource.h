#pragma once

#include "KivoVesk/Recording/AudioSampleBuffer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kivo {

// A live input that stopped giving sound mid-way (the sound server went away)
// or gave it again (the server came back): at the host time of the end of
// its last sound, or of the start of its first sound again.
struct AudioInputChange {
    bool available = false;
    MediaTime at;
    std::string reason; // the server's, for the log
};

// One live audio input (the system's output or a microphone), delivering float
// buffers stamped with the host time of their first frame, from a thread of its own.
class AudioCaptureSource {
public:
    using Deliver = std::function<void(AudioSampleBuffer)>;
    using Changed = std::function<void(const AudioInputChange&)>;
    virtual ~AudioCaptureSource() = default;
    // Throws RecordingError (systemSoundUnavailable, microphoneUnavailable)
    // when the input cannot be opened, CaptureError cancelled once abandoned.
    // `changed` hears, on the input's thread, that the input was lost or came
    // back while it ran.
    virtual void start(Deliver deliver, Changed changed) = 0;
    virtual void stop() = 0;
    // Any thread, also while start still waits for the input: a start under
    // way gives up at once, and a later one does not begin.
    virtual void abandon() { }
};

enum class AudioInputKind { systemAudio, microphone };

// Opens the input of a kind; device none means the system default.
using AudioSourceFactory = std::function<std::unique_ptr<AudioCaptureSource>(AudioInputKind, const std::optional<std::string>& device)>;

}
