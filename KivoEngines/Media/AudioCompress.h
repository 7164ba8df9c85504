#pragma once

#include "KivoCore/KivoPreferences.h"
#include "KivoCore/Recipes/ConfigurableOperation.h"
#include "KivoCore/Recipes/RecipeOperation.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace kivo {

// The bit rates of audio compression.
enum class AudioCompressionPreset { high, medium, small };

inline constexpr std::array<AudioCompressionPreset, 3> allAudioCompressionPresets { AudioCompressionPreset::high, AudioCompressionPreset::medium,
    AudioCompressionPreset::small };

std::string_view rawValue(AudioCompressionPreset preset);
std::optional<AudioCompressionPreset> audioCompressionPresetFromRawValue(std::string_view raw);
// 256000, 160000 or 96000 bits per second.
std::int64_t bitRate(AudioCompressionPreset preset);
// "High · 256 kbps": the localized name, then the rate.
std::string label(AudioCompressionPreset preset);
// The family's compression preference, lower-cased; medium when nothing matches.
AudioCompressionPreset audioCompressionPreset(const KivoPreferences& preferences);

struct AudioCompressionOptions {
    AudioCompressionPreset preset = AudioCompressionPreset::medium;
    bool operator==(const AudioCompressionOptions&) const = default;
};
void to_json(nlohmann::json& json, const AudioCompressionOptions& options);
void from_json(const nlohmann::json& json, AudioCompressionOptions& options);

// "audio.compress": AAC in M4A at the preset's rate, kept only when smaller
// than the source. Without options of its own it follows the preference.
class AudioCompress : public RecipeOperation, public ConfigurableOperation<AudioCompressionOptions> {
public:
    AudioCompress() = default;
    explicit AudioCompress(AudioCompressionOptions options) : configuredOptions(options) { }

    OperationDescriptor descriptor() const override;
    bool isAvailable(const FileItem& item) const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    JobResult runResult(const OperationRequest& request, const ProgressFunction& progress) override;
    std::vector<std::uint8_t> encodeOptions() const override;
    std::shared_ptr<FileOperation> configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const override;
    std::shared_ptr<FileOperation> configuredWith(const AudioCompressionOptions& options) const override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

    AudioCompressionPreset effectivePreset() const;

    std::optional<AudioCompressionOptions> configuredOptions;
    // Where the preference is read; the family's shared preferences when none.
    const KivoPreferences* preferences = nullptr;
};

}
