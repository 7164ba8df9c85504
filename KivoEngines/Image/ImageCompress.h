#pragma once

#include "KivoCore/Recipes/ConfigurableOperation.h"
#include "KivoCore/Recipes/RecipeOperation.h"
#include "KivoEngines/Image/ImageFormat.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

class KivoPreferences;

struct ImageCompressOptions {
    enum class Mode { preset, percent, targetSize };
    enum class Preset { high, medium, small };
    enum class PNGConversion { keepPNG, jpegIfSmaller, webpIfSmaller };

    Mode mode = Mode::preset;
    Preset preset = Preset::medium;
    double percent = 65;
    std::int64_t targetBytes = 500000;
    PNGConversion pngConversion = PNGConversion::keepPNG;

    // Preset mode, the preferences' compress preset, 65 %, 500,000 bytes, PNG kept.
    static ImageCompressOptions defaults(const KivoPreferences& preferences);

    static std::string_view rawValue(Mode mode);
    static std::string_view rawValue(Preset preset);
    static std::string_view rawValue(PNGConversion conversion);
    static std::optional<Mode> modeFromRawValue(std::string_view raw);
    static std::optional<Preset> presetFromRawValue(std::string_view raw);
    static std::optional<PNGConversion> pngConversionFromRawValue(std::string_view raw);
    static std::string label(Mode mode); // localized
    static std::string label(Preset preset);
    static std::string label(PNGConversion conversion);
    static double encoderQuality(Preset preset); // 0.85, 0.65, 0.4
    static int shownPercent(Preset preset);      // 85, 65, 40

    bool operator==(const ImageCompressOptions&) const = default;
};
// All five keys, the enumerations by raw value; a whole percent is written
// without a fraction (65, not 65.0).
void to_json(nlohmann::json& json, const ImageCompressOptions& options);
void from_json(const nlohmann::json& json, ImageCompressOptions& options);

// Makes image files smaller ("image.compress"): one or two candidates per file
// (the source's format, and JPEG or WebP for a PNG when allowed), at a preset
// or percent quality, or at the quality a search on a small probe finds for a
// target size, shrinking the picture when even the lowest quality is too big.
// The smallest candidate is placed with the tag "compressed" only when it is
// smaller than the source; the result's message holds the notes per file.
class ImageCompress : public RecipeOperation, public ConfigurableOperation<ImageCompressOptions>, public WorkflowStageOperation {
public:
    explicit ImageCompress(std::optional<ImageCompressOptions> options = std::nullopt);

    // The configured options, else the defaults from the shared preferences now.
    ImageCompressOptions resolvedOptions() const;
    // RecipeError::invalidOptions unless 1 <= percent <= 100 and targetBytes >= 1.
    static void validate(const ImageCompressOptions& options);

    OperationDescriptor descriptor() const override;
    bool isAvailable(const FileItem& item) const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    JobResult runResult(const OperationRequest& request, const ProgressFunction& progress) override;

    std::vector<std::uint8_t> encodeOptions() const override;
    std::shared_ptr<FileOperation> configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;
    RecipeOutputType recipeOutputType() const override { return RecipeOutputType::preservesInput(); }
    std::vector<RecipeOutputType> recipeOutputs(const RecipeInputDescriptor& input) const override;

    std::shared_ptr<FileOperation> configuredWith(const ImageCompressOptions& options) const override;

    JobResult runWorkflowStage(const OperationRequest& request, bool isFinal, const ProgressFunction& progress) override;
    std::vector<RecipeOutputType> workflowStageOutputs(const RecipeInputDescriptor& input, bool isFinal) const override;

    static constexpr const char* invalidOptionsText = "Quality must be 1\u2013100 percent and target size must be positive.";

private:
    std::optional<ImageCompressOptions> m_options;
};

}
