#pragma once

#include "KivoCore/Recipes/ConfigurableOperation.h"
#include "KivoEngines/Image/ImageEncodingQuality.h"
#include "KivoEngines/Image/ImageRewriteOperation.h"

#include <QtCore/QRect>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace kivo {

struct ImageCropOptions {
    enum class Aspect { free, square, fourThree, sixteenNine, threeTwo };

    // Fractions of the upright image; y grows downward.
    double x = 0;
    double y = 0;
    double width = 1;
    double height = 1;
    Aspect aspect = Aspect::free;
    std::optional<ImageEncodingQuality> encodingQuality;

    static std::string_view rawValue(Aspect aspect); // "Free", "1:1", "4:3", "16:9", "3:2"
    static std::optional<Aspect> aspectFromRawValue(std::string_view raw);
    static std::string label(Aspect aspect); // "Free" localized, the ratios as they are
    static std::optional<double> ratio(Aspect aspect);

    // The pixel rectangle in a width x height image: the fractions (1e-6 of
    // slack past the far edges), narrowed to the aspect and centred, at least
    // one pixel, pulled back inside. Throws ImageToolError::invalidOptions
    // ("The crop rectangle must be inside the image.").
    QRect pixelRect(int imageWidth, int imageHeight) const;

    bool operator==(const ImageCropOptions&) const = default;
};
void to_json(nlohmann::json& json, const ImageCropOptions& options);
void from_json(const nlohmann::json& json, ImageCropOptions& options);

// Cuts one rectangle, given in fractions, out of every image ("image.crop"),
// written as "<name> (cropped).<ext>" in the source's own format.
class ImageCrop : public ImageRewriteOperation, public ConfigurableOperation<ImageCropOptions> {
public:
    explicit ImageCrop(ImageCropOptions options) : m_options(std::move(options)) { }
    const ImageCropOptions& options() const { return m_options; }

    OperationDescriptor descriptor() const override;
    std::vector<std::uint8_t> encodeOptions() const override;
    std::shared_ptr<FileOperation> configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

    // Captures the preferences' qualities now when the options carry none.
    std::shared_ptr<FileOperation> configuredWith(const ImageCropOptions& options) const override;

protected:
    ImageRewriteRun::Rewrite rewrite(ImageRewriteRun::OutputFormat format) const override;

private:
    ImageCropOptions m_options;
};

}
