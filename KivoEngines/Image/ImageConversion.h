#pragma once

#include "KivoCore/Recipes/ConfigurableOperation.h"
#include "KivoCore/Recipes/RecipeOperation.h"
#include "KivoEngines/Image/ImageFormat.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

class KivoPreferences;

struct ImageConversionOptions {
    double quality = 0.9; // 0...1
    bool operator==(const ImageConversionOptions&) const = default;
};
void to_json(nlohmann::json& json, const ImageConversionOptions& options);
void from_json(const nlohmann::json& json, ImageConversionOptions& options);

// Converts image files to one target format ("image.convert.jpg" and so on):
// each file decoded (SVG rasterised, orientation applied to the pixels) and
// written anew beside its source or in the output folder, named like the
// source with the target's extension. A value: configuring makes a new one.
class ImageConversion : public RecipeOperation, public ConfigurableOperation<ImageConversionOptions> {
public:
    // Qualities from `preferences` (the shared ones when null) at each use.
    explicit ImageConversion(ImageFormat format, const KivoPreferences* preferences = nullptr);
    ImageConversion(ImageFormat format, ImageConversionOptions options);

    // One conversion per format this machine can encode, in format order.
    static std::vector<std::shared_ptr<ImageConversion>> availableConversions();

    ImageFormat format() const { return m_format; }
    // The captured quality, or the preference for JPEG, HEIC and WebP, else 0.9.
    double effectiveQuality() const;
    // RecipeError::invalidOptions("Quality must be between 0 and 1.") unless 0 <= q <= 1.
    void validate(double quality) const;

    OperationDescriptor descriptor() const override;
    bool isAvailable(const FileItem& item) const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;

    std::vector<std::uint8_t> encodeOptions() const override;
    std::shared_ptr<FileOperation> configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;
    RecipeOutputType recipeOutputType() const override;

    std::shared_ptr<FileOperation> configuredWith(const ImageConversionOptions& options) const override;

private:
    QUrl convertFile(const FileItem& item, const std::optional<QUrl>& outputDirectory) const;

    ImageFormat m_format;
    const KivoPreferences* m_preferences = nullptr;
    std::optional<ImageConversionOptions> m_options;
};

}
