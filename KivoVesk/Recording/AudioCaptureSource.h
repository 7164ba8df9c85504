#pragma once

#include "KivoVesk/Recording/AudioSampleBuffer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kivo {

// One live audio input (the system's output or a microphone), delivering float
// buffers stamped with the host time of their first frame, from a thread of its own.
class AudioCaptureSource {
public:
    using Deliver = std::function<void(AudioSampleBuffer)>;
    virtual ~AudioCaptureSource() = default;
    // Throws RecordingError (systemSoundUnavailable, microphoneUnavailable)
    // when the input cannot be opened.
    virtual void start(Deliver deliver) = 0;
    virtual void stop() = 0;
};

enum class AudioInputKind { systemAudio, microphone };

// Opens the input of a kind; device none means the system default.
using AudioSourceFactory = std::function<std::unique_ptr<AudioCaptureSource>(AudioInputKind, const std::optional<std::string>& device)>;

}
