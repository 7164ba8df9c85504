#pragma once

#include "KivoVesk/Recording/RecordingOptions.h"

namespace kivo {

class Defaults;
struct RecordingCapabilities;

// The recording preferences as the settings window reads and writes them:
// one key per option, the string keys in the family's raw values ("h264",
// "fps60", "standard"), the switches as Booleans. The recording flow reads the
// same keys when it starts a recording.
class VeskRecordingSettingsStore {
public:
    explicit VeskRecordingSettingsStore(Defaults& defaults) : m_defaults(&defaults) { }

    // The stored options, with what this machine cannot do turned off: HEVC
    // reads as H.264, and the microphone and click highlighting as off where
    // they are not supported. Missing keys read as H.264, 30 fps, native
    // resolution, no sound, the pointer shown and no click rings.
    RecordingOptions load(const RecordingCapabilities& capabilities) const;

    void writeCodec(RecordingCodec codec);
    void writeFrameRate(RecordingFrameRate rate);
    void writeResolution(RecordingResolution resolution);
    void writeSwitch(const char* key, bool on);

    static constexpr const char* codecKey = "vesk.recording.codec";
    static constexpr const char* frameRateKey = "vesk.recording.frameRate";
    static constexpr const char* resolutionKey = "vesk.recording.resolution";
    static constexpr const char* systemAudioKey = "vesk.recording.systemAudio";
    static constexpr const char* microphoneKey = "vesk.recording.microphone";
    static constexpr const char* showsCursorKey = "vesk.recording.showsCursor";
    static constexpr const char* highlightsClicksKey = "vesk.recording.highlightsClicks";

private:
    Defaults* m_defaults;
};

}
