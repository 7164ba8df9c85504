#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kivo {

struct RecordingCapabilities;

enum class RecordingCodec { h264, hevc };
enum class RecordingFrameRate { fps30 = 30, fps60 = 60 };
enum class RecordingResolution { standard, native };

std::string rawValue(RecordingCodec codec);
std::string rawValue(RecordingResolution resolution);
inline int rawValue(RecordingFrameRate rate) { return static_cast<int>(rate); }
std::optional<RecordingCodec> recordingCodec(const std::string& raw);
std::optional<RecordingResolution> recordingResolution(const std::string& raw);
std::optional<RecordingFrameRate> recordingFrameRate(int raw);
const std::vector<RecordingCodec>& allRecordingCodecs();
const std::vector<RecordingFrameRate>& allRecordingFrameRates();
const std::vector<RecordingResolution>& allRecordingResolutions();

// One recording request's settings. The coded form is a JSON object written with
// its keys in a fixed order; "microphoneDeviceID" only when a device is set.
struct RecordingOptions {
    RecordingCodec codec = RecordingCodec::h264;
    RecordingFrameRate frameRate = RecordingFrameRate::fps30;
    RecordingResolution resolution = RecordingResolution::standard;
    bool systemAudio = false;
    bool microphone = false;
    bool camera = false;
    std::optional<std::string> microphoneDeviceID;
    bool showsCursor = true;
    bool highlightsClicks = false;

    int fps() const { return rawValue(frameRate); }

    std::string toJson() const;
    // Throws std::invalid_argument for a missing key, a value of the wrong kind or
    // an unrecognised raw value; never a partial value.
    static RecordingOptions fromJson(const std::string& text);

    // Throws RecordingError at the first option the capabilities cannot do.
    void validate(const RecordingCapabilities& capabilities) const;

    bool operator==(const RecordingOptions&) const = default;
};

}
