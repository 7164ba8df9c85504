#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace kivo {

class KivoPreferences;

// The three lossy encoder qualities an engine's options can carry, each 0...1.
struct ImageEncodingQuality {
    double jpeg = 0.9;
    double heic = 0.9;
    double webp = 0.9;

    // The family preferences' current qualities.
    static ImageEncodingQuality fromPreferences(const KivoPreferences& preferences);

    // Throws ImageToolError::invalidOptions ("Encoder quality must be between
    // 0 and 1.") unless each value is finite and within 0...1.
    void validate() const;

    // "JPG 90% · HEIC 80% · WebP 85.5%", the numbers in the current locale
    // with up to two fraction digits.
    std::string summary() const;

    bool operator==(const ImageEncodingQuality&) const = default;
};

// {"jpeg":…, "heic":…, "webp":…}; all three keys required when reading.
void to_json(nlohmann::json& json, const ImageEncodingQuality& quality);
void from_json(const nlohmann::json& json, ImageEncodingQuality& quality);

}
