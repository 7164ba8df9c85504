/*
 * Converts recording options to and from their JSON form and checks them against what the system
 * can do. rawValue() gives the coded form of each choice, and the reverse lookups search the lists
 * of all values with that same function, so both directions agree for every listed value. Reading
 * checks only the form of the text; whether the options can be carried out is left to validate(),
 * a separate call.
 */
#include "KivoVesk/Recording/RecordingOptions.h"

#include "KivoVesk/Recording/RecordingCapabilities.h"
#include "KivoVesk/Recording/RecordingError.h"
#include "Platform/BoundedJson.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace kivo {

// Any codec but h264 is written as "hevc", so a new enumerator needs a branch of its own here, or
// it would read back as hevc.
std::string rawValue(RecordingCodec codec) { return codec == RecordingCodec::h264 ? "h264" : "hevc"; }
std::string rawValue(RecordingResolution resolution) { return resolution == RecordingResolution::standard ? "standard" : "native"; }

std::optional<RecordingCodec> recordingCodec(const std::string& raw)
{
    for (auto codec : allRecordingCodecs())
        if (rawValue(codec) == raw)
            return codec;
    return std::nullopt;
}

std::optional<RecordingResolution> recordingResolution(const std::string& raw)
{
    for (auto resolution : allRecordingResolutions())
        if (rawValue(resolution) == raw)
            return resolution;
    return std::nullopt;
}

std::optional<RecordingFrameRate> recordingFrameRate(int raw)
{
    for (auto rate : allRecordingFrameRates())
        if (rawValue(rate) == raw)
            return rate;
    return std::nullopt;
}

// The lists decide what the reverse lookups can find: a codec left out here would still be written
// by toJson() but refused by fromJson().
const std::vector<RecordingCodec>& allRecordingCodecs()
{
    static const std::vector<RecordingCodec> all { RecordingCodec::h264, RecordingCodec::hevc };
    return all;
}

const std::vector<RecordingFrameRate>& allRecordingFrameRates()
{
    static const std::vector<RecordingFrameRate> all { RecordingFrameRate::fps30, RecordingFrameRate::fps60 };
    return all;
}

const std::vector<RecordingResolution>& allRecordingResolutions()
{
    static const std::vector<RecordingResolution> all { RecordingResolution::standard, RecordingResolution::native };
    return all;
}

std::string RecordingOptions::toJson() const
{
    // The ordered type keeps the keys as inserted below; nlohmann's plain json type would sort
    // them by name.
    nlohmann::ordered_json json;
    json["codec"] = rawValue(codec);
    json["frameRate"] = rawValue(frameRate);
    json["resolution"] = rawValue(resolution);
    json["systemAudio"] = systemAudio;
    json["microphone"] = microphone;
    if (microphoneDeviceID)
        json["microphoneDeviceID"] = *microphoneDeviceID;
    json["showsCursor"] = showsCursor;
    json["highlightsClicks"] = highlightsClicks;
    json["camera"] = camera;
    return json.dump();
}

namespace {

const nlohmann::json& requiredOptionKey(const nlohmann::json& json, const char* key)
{
    auto found = json.find(key);
    if (found == json.end())
        throw std::invalid_argument(std::string("missing key ") + key);
    return *found;
}

bool requiredOptionFlag(const nlohmann::json& json, const char* key)
{
    const auto& value = requiredOptionKey(json, key);
    if (!value.is_boolean())
        throw std::invalid_argument(std::string("not a Boolean: ") + key);
    return value.get<bool>();
}

std::string requiredOptionText(const nlohmann::json& json, const char* key)
{
    const auto& value = requiredOptionKey(json, key);
    if (!value.is_string())
        throw std::invalid_argument(std::string("not a string: ") + key);
    return value.get<std::string>();
}

}

RecordingOptions RecordingOptions::fromJson(const std::string& text)
{
    // Text that does not parse comes back as a discarded value, which is no object, so it ends in
    // the same exception as an array or a number.
    auto json = parseBoundedJsonOrDiscarded(text);
    if (!json.is_object())
        throw std::invalid_argument("not a JSON object");
    RecordingOptions options;
    auto codec = recordingCodec(requiredOptionText(json, "codec"));
    const auto& rate = requiredOptionKey(json, "frameRate");
    // A rate written as 30.0 is a floating-point value to the parser and is refused, while 30 is
    // accepted.
    auto whole = rate.is_number_integer() ? exactInt64(rate) : std::nullopt;
    // The range is checked before the narrowing to int, where a huge number could wrap round to a
    // valid rate: 4294967326 is 2^32 + 30 and would become 30.
    auto frameRate = whole && *whole >= 0 && *whole <= 1000 ? recordingFrameRate(int(*whole)) : std::nullopt;
    auto resolution = recordingResolution(requiredOptionText(json, "resolution"));
    if (!codec || !frameRate || !resolution)
        throw std::invalid_argument("unrecognised raw value");
    options.codec = *codec;
    options.frameRate = *frameRate;
    options.resolution = *resolution;
    options.systemAudio = requiredOptionFlag(json, "systemAudio");
    options.microphone = requiredOptionFlag(json, "microphone");
    options.showsCursor = requiredOptionFlag(json, "showsCursor");
    options.highlightsClicks = requiredOptionFlag(json, "highlightsClicks");
    // An absent key and a null both leave the device unset, which matches toJson() leaving the key
    // out.
    if (auto device = json.find("microphoneDeviceID"); device != json.end() && !device->is_null()) {
        if (!device->is_string())
            throw std::invalid_argument("not a string: microphoneDeviceID");
        options.microphoneDeviceID = device->get<std::string>();
    }
    // Unlike the other flags, the camera may be missing or null and then stays off; a value of
    // another kind still throws.
    if (auto camera = json.find("camera"); camera != json.end() && !camera->is_null()) {
        if (!camera->is_boolean())
            throw std::invalid_argument("not a Boolean: camera");
        options.camera = camera->get<bool>();
    }
    return options;
}

void RecordingOptions::validate(const RecordingCapabilities& capabilities) const
{
    // The order settles which error is reported when several options cannot be met: the microphone
    // first, then click highlighting, then the codec.
    if (microphone && !capabilities.supportsMicrophone)
        throw RecordingError(RecordingError::Case::microphoneUnsupported);
    if (highlightsClicks && !capabilities.supportsClickHighlight)
        throw RecordingError(RecordingError::Case::clickHighlightUnsupported);
    if (codec == RecordingCodec::hevc && !capabilities.supportsHEVC)
        throw RecordingError(RecordingError::Case::codecUnsupported);
}

}
