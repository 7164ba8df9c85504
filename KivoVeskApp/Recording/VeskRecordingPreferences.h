#pragma once

#include "KivoVesk/Recording/RecordingCapabilities.h"
#include "KivoVesk/Recording/RecordingOptions.h"

namespace kivo {

class Defaults;

// The user's recording choices between sessions, under the keys that begin with
// "vesk.recording.": the options of the next recording and the countdown switch.
// The one store of these keys: the settings window writes through it and the
// recording flow reads through it when a recording starts.
// Stateless: every call reads or writes the store at once. Enumerations are
// stored by their case names; a Boolean key holding anything but a Boolean
// counts as absent.
class VeskRecordingPreferences {
public:
    static constexpr const char* codecKey = "vesk.recording.codec";
    static constexpr const char* frameRateKey = "vesk.recording.frameRate";
    static constexpr const char* resolutionKey = "vesk.recording.resolution";
    static constexpr const char* systemAudioKey = "vesk.recording.systemAudio";
    static constexpr const char* microphoneKey = "vesk.recording.microphone";
    static constexpr const char* microphoneDeviceKey = "vesk.recording.microphoneDeviceID";
    static constexpr const char* showsCursorKey = "vesk.recording.showsCursor";
    static constexpr const char* highlightsClicksKey = "vesk.recording.highlightsClicks";
    static constexpr const char* cameraKey = "vesk.recording.camera";
    static constexpr const char* countdownKey = "vesk.recording.countdown";

    explicit VeskRecordingPreferences(Defaults& defaults) : m_defaults(&defaults) { }

    // The stored options brought within what this machine can record; never writes.
    RecordingOptions load() const { return load(RecordingCapabilities::current()); }
    RecordingOptions load(const RecordingCapabilities& capabilities) const;
    // Writes every option key (the device key removed for the system default);
    // leaves the countdown switch alone.
    void save(const RecordingOptions& options) const;
    bool countdownEnabled() const;

    void saveCodec(RecordingCodec codec) const;
    void saveFrameRate(RecordingFrameRate rate) const;
    void saveResolution(RecordingResolution resolution) const;
    // One of the Boolean option keys above, as a switch of the settings window sets it.
    void saveSwitch(const char* key, bool on) const;
    RecordingCodec readCodec() const;
    RecordingFrameRate readFrameRate() const;
    RecordingResolution readResolution() const;

private:
    bool readBool(const char* key, bool fallback) const;

    Defaults* m_defaults;
};

}
