/*
 * Offers the sources of a PulseAudioSourceWatch as microphone choices, listed afresh at each call.
 */
#include "KivoVeskApp/Recording/VeskRecordingMicrophoneDevices.h"

#include "KivoVeskApp/Recording/PulseAudioSourceWatch.h"

namespace kivo {

VeskRecordingMicrophoneDevices VeskRecordingMicrophoneDevices::over(std::shared_ptr<PulseAudioSourceWatch> watch)
{
    VeskRecordingMicrophoneDevices result;
    // The function shares ownership of the watch, which therefore lives as long as a copy of it
    // does.
    result.devices = [watch] {
        std::vector<Device> list;
        for (const auto& source : watch->sources())
            list.push_back({ source.name, source.description });
        return list;
    };
    return result;
}

VeskRecordingMicrophoneDevices VeskRecordingMicrophoneDevices::live()
{
    return over(PulseAudioSourceWatch::shared());
}

}
