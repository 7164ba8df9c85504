#pragma once

#include "KivoCore/Recipes/ConfigurableOperation.h"
#include "KivoEngines/Image/ImageEncodingQuality.h"
#include "KivoEngines/Image/ImageRewriteOperation.h"

#include <QtCore/QSize>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace kivo {

struct ImageResizeOptions {
    enum class Mode { dimensions, percent };

    Mode mode = Mode::dimensions;
    int width = 0;  // 0: follows the height
    int height = 0; // 0: follows the width
    double percent = 100;
    bool keepAspectRatio = true;
    bool dontEnlarge = false;
    std::optional<ImageEncodingQuality> encodingQuality;

    static std::string_view rawValue(Mode mode);
    static std::optional<Mode> modeFromRawValue(std::string_view raw);
    static std::string label(Mode mode); // localized

    // The output size for a source of width x height pixels, each side at
    // least 1. Throws ImageToolError::invalidOptions for a bad percent or
    // sides, or a side above 65,536.
    QSize targetSize(int sourceWidth, int sourceHeight) const;

    bool operator==(const ImageResizeOptions&) const = default;
};
void to_json(nlohmann::json& json, const ImageResizeOptions& options);
void from_json(const nlohmann::json& json, ImageResizeOptions& options);

// Scales every image to new pixel dimensions or a percentage ("image.resize"),
// written as "<name> (resized).<ext>" in the source's own format.
class ImageResize : public ImageRewriteOperation, public ConfigurableOperation<ImageResizeOptions> {
public:
    explicit ImageResize(ImageResizeOptions options) : m_options(std::move(options)) { }
    const ImageResizeOptions& options() const { return m_options; }

    OperationDescriptor descriptor() const override;
    std::vector<std::uint8_t> encodeOptions() const override;
    std::shared_ptr<FileOperation> configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;
    RecipeOutputType recipeOutputType() const override { return RecipeOutputType::preservesInput(); }
    std::vector<RecipeOutputType> recipeOutputs(const RecipeInputDescriptor& input) const override;

    // Captures the preferences' qualities now when the options carry none.
    std::shared_ptr<FileOperation> configuredWith(const ImageResizeOptions& options) const override;

protected:
    ImageRewriteRun::Rewrite rewrite(ImageRewriteRun::OutputFormat format) const override;

private:
    ImageResizeOptions m_options;
};

}
