#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kivo {

// The saved form of options that are one compression preset and nothing
// more, as audio and video compression keep them: {"preset": raw value}.
namespace CompressionPresetCoding {

template <typename Preset>
nlohmann::json encode(Preset preset)
{
    return nlohmann::json { { "preset", std::string(rawValue(preset)) } };
}

// The key is required and its value must be the raw value of one of
// `presets`; a refusal names `presetTypeName`, as a decoder words it.
template <typename Preset, std::size_t count>
Preset decode(const nlohmann::json& json, const std::array<Preset, count>& presets, std::string_view presetTypeName)
{
    const std::string raw = json.at("preset").get<std::string>();
    for (Preset preset : presets)
        if (raw == rawValue(preset))
            return preset;
    throw std::invalid_argument("Cannot initialize " + std::string(presetTypeName) + " from invalid String value " + raw);
}

}

}
