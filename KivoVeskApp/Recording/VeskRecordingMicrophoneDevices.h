#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

class PulseAudioSourceWatch;

// The audio inputs the microphone menu offers: the sound server's sources
// without the monitors of outputs, its default source first. Every machine
// with a sound server records a microphone, so supportsRecording stays true
// here; it is false only for a host that has none.
struct VeskRecordingMicrophoneDevices {
    struct Device {
        std::string id; // the server's source name, what the recording asks for
        std::string name; // its description
        bool operator==(const Device&) const = default;
    };

    bool supportsRecording = true;
    std::function<std::vector<Device>()> devices; // main thread

    // The devices the watch follows, read anew at each call.
    static VeskRecordingMicrophoneDevices over(std::shared_ptr<PulseAudioSourceWatch> watch);
    static VeskRecordingMicrophoneDevices live();
};

}
