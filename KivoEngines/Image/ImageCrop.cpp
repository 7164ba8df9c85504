/*
 * Cuts a rectangle given in fractions out of images of any size, so one set of options serves many
 * files. The rewrite run receives a callback that turns the fractions into pixels for each image
 * and copies that part. Encoder qualities are captured before the options are saved, and loaded
 * options must already carry them. Saving and loading both check the rectangle and the qualities.
 */
#include "KivoEngines/Image/ImageCrop.h"

#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Image/ImageEngineText.h"
#include "KivoEngines/Image/ImageRewriteRun.h"
#include "KivoEngines/Image/ImageToolError.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace kivo {

namespace {

constexpr const char* cropRectangleText = "The crop rectangle must be inside the image.";
// Reading searches this list, so a new aspect must be added here as well as to the switches below,
// or it could be written but not read back.
constexpr ImageCropOptions::Aspect cropAspects[] { ImageCropOptions::Aspect::free, ImageCropOptions::Aspect::square,
    ImageCropOptions::Aspect::fourThree, ImageCropOptions::Aspect::sixteenNine, ImageCropOptions::Aspect::threeTwo };

std::string cropFraction(double value)
{
    // Gives six fraction digits, so 0.25 reads "0.250000"; a longer text is cut at the end of the
    // buffer.
    char text[64];
    std::snprintf(text, sizeof text, "%lf", value);
    return text;
}

}

std::string_view ImageCropOptions::rawValue(Aspect aspect)
{
    // These texts are written to the options' JSON and matched exactly on reading, so they must
    // stay stable and untranslated.
    switch (aspect) {
    case Aspect::free: return "Free";
    case Aspect::square: return "1:1";
    case Aspect::fourThree: return "4:3";
    case Aspect::sixteenNine: return "16:9";
    case Aspect::threeTwo: return "3:2";
    }
    return {};
}

std::optional<ImageCropOptions::Aspect> ImageCropOptions::aspectFromRawValue(std::string_view raw)
{
    for (Aspect aspect : cropAspects)
        if (rawValue(aspect) == raw)
            return aspect;
    return std::nullopt;
}

std::string ImageCropOptions::label(Aspect aspect)
{
    return aspect == Aspect::free ? engineString("Free") : std::string(rawValue(aspect));
}

std::optional<double> ImageCropOptions::ratio(Aspect aspect)
{
    switch (aspect) {
    // No ratio means that pixelRect keeps the rectangle's own shape.
    case Aspect::free: return std::nullopt;
    case Aspect::square: return 1.0;
    case Aspect::fourThree: return 4.0 / 3.0;
    case Aspect::sixteenNine: return 16.0 / 9.0;
    case Aspect::threeTwo: return 1.5;
    }
    return std::nullopt;
}

QRect ImageCropOptions::pixelRect(int imageWidth, int imageHeight) const
{
    // Finiteness is tested separately because comparisons with NaN are false, so NaN would slip
    // through the range tests. The slack lets fractions that fill the image sum to slightly more
    // than 1 after rounding.
    const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height);
    if (!finite || x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > 1.000001 || y + height > 1.000001)
        throw ImageToolError::invalidOptions(cropRectangleText);
    const double W = imageWidth;
    const double H = imageHeight;
    const double cw = width * W;
    const double ch = height * H;
    double w = cw;
    double h = ch;
    if (auto r = ratio(aspect)) {
        // Shapes are compared in pixels, because equal fractions of a 4000 x 3000 image are not a
        // square. For that whole image, 1:1 is narrower than 4:3, so the height stays and the
        // result is 3000 x 3000. 16:9 is wider, so the width stays and the height becomes 2250.
        if (cw / ch > *r) {
            w = ch * *r;
            h = ch;
        } else {
            w = cw;
            h = cw / *r;
        }
    }
    // Rounding down keeps the size within the chosen area; a side below one pixel becomes 1.
    const int pixelWidth = std::max(int(std::floor(w)), 1);
    const int pixelHeight = std::max(int(std::floor(h)), 1);
    // Half of what was cut off moves the corner, so the 3000 wide square in a 4000 wide image
    // starts at 500. The limit matters at the far edge: x 0.9996 and width 0.0004 of 1000 pixels
    // round to column 1000, which is pulled back to 999.
    const int left = std::min(imageWidth - pixelWidth, int(std::round(x * W + (cw - w) / 2)));
    const int top = std::min(imageHeight - pixelHeight, int(std::round(y * H + (ch - h) / 2)));
    return QRect(left, top, pixelWidth, pixelHeight);
}

void to_json(nlohmann::json& json, const ImageCropOptions& options)
{
    json = nlohmann::json { { "x", options.x }, { "y", options.y }, { "width", options.width }, { "height", options.height },
        { "aspect", ImageCropOptions::rawValue(options.aspect) } };
    if (options.encodingQuality)
        json["encodingQuality"] = *options.encodingQuality;
}

void from_json(const nlohmann::json& json, ImageCropOptions& options)
{
    options.x = json.at("x").get<double>();
    options.y = json.at("y").get<double>();
    options.width = json.at("width").get<double>();
    options.height = json.at("height").get<double>();
    auto aspect = ImageCropOptions::aspectFromRawValue(json.at("aspect").get<std::string>());
    if (!aspect)
        throw std::invalid_argument("The value of \"aspect\" is not one of its choices.");
    options.aspect = *aspect;
    // Clears any earlier value, so a missing or null key reads as no quality; configured then
    // rejects such options.
    options.encodingQuality.reset();
    if (auto found = json.find("encodingQuality"); found != json.end() && !found->is_null())
        options.encodingQuality = found->get<ImageEncodingQuality>();
}

OperationDescriptor ImageCrop::descriptor() const
{
    return { "image.crop", OperationKind::tool, engineString("CROP"), "crop", true, true, false, true, true };
}

ImageRewriteRun::Rewrite ImageCrop::rewrite(ImageRewriteRun::OutputFormat format) const
{
    // The callback holds its own copy of the options, so it does not depend on this object staying
    // alive.
    return { "cropped", format, m_options.encodingQuality, [options = m_options](const QImage& image, const std::string& name) {
                QRect rect = options.pixelRect(image.width(), image.height());
                QImage cut = image.copy(rect);
                // QImage reports a failed copy through a null image, not an exception.
                if (cut.isNull())
                    throw ImageToolError::encodeFailed(name);
                return cut;
            } };
}

std::vector<std::uint8_t> ImageCrop::encodeOptions() const
{
    ImageCropOptions options = ImageRewriteRun::withQualityCaptured(m_options);
    // Called for its exception alone. The range tests look only at the fractions, so a rectangle
    // that passes at this size passes at others too.
    options.pixelRect(1000, 1000);
    // The capture above has filled the optional, which this dereference relies on.
    options.encodingQuality->validate();
    return RecipeOptionsCoding::encode(options);
}

std::shared_ptr<FileOperation> ImageCrop::configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const
{
    auto options = RecipeOptionsCoding::decode<ImageCropOptions>(optionsData, version, "image.crop");
    options.pixelRect(1000, 1000);
    // Falling back to the preferences here would let the same saved recipe give different files as
    // they change.
    if (!options.encodingQuality)
        throw RecipeError::invalidOptions("image.crop", engineString("Missing captured encoder quality."));
    options.encodingQuality->validate();
    return std::make_shared<ImageCrop>(options);
}

RecipeCapabilities ImageCrop::recipeCapabilities() const
{
    return RecipeCapabilities::fileTransform | RecipeCapabilities::requiresInteraction;
}

std::string ImageCrop::recipeSummary() const
{
    // The pattern is also the key for the translation, and its six placeholders are filled in the
    // order of the list.
    return engineTextWithValues("Crop \u00b7 x %@, y %@, %@ \u00d7 %@ \u00b7 %@ \u00b7 %@",
        { cropFraction(m_options.x), cropFraction(m_options.y), cropFraction(m_options.width), cropFraction(m_options.height),
            ImageCropOptions::label(m_options.aspect), ImageRewriteRun::capturedOrCurrent(m_options.encodingQuality).summary() });
}

std::shared_ptr<FileOperation> ImageCrop::configuredWith(const ImageCropOptions& options) const
{
    return std::make_shared<ImageCrop>(ImageRewriteRun::withQualityCaptured(options));
}

}
