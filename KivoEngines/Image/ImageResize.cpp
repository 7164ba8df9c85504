/*
 * Works out a pixel size from the resize options and feeds it to the shared rewrite run.
 * targetSize holds the arithmetic, and rewrite wraps it in a callback that ImageRewriteRun calls
 * with each decoded image, so percentages and automatic sides follow each source. For saving,
 * encodeOptions fills in a missing encoding quality, checks the options and encodes them;
 * configured decodes and checks them again, but refuses options without a quality.
 */
#include "KivoEngines/Image/ImageResize.h"

#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Image/ImageEngineText.h"
#include "KivoEngines/Image/ImageRewriteRun.h"
#include "KivoEngines/Image/ImageToolError.h"
#include "KivoEngines/Image/ImageToolIO.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace kivo {

namespace {

constexpr const char* resizeSavedOptionsText = "Enter valid dimensions or percent and captured encoder quality.";

// Used for saved options and by targetSize, so both accept the same range: above 0 and up to
// 10,000, a hundredfold enlargement.
bool resizePercentIsValid(double percent)
{
    return std::isfinite(percent) && percent > 0 && percent <= 10000;
}

void checkSavedResizeOptions(const ImageResizeOptions& options)
{
    // Stricter than targetSize: percent is checked in dimensions mode too, and the sides in
    // percent mode too. Only the rule against two zero sides depends on the mode.
    const bool valid = resizePercentIsValid(options.percent) && options.width >= 0 && options.width <= 65536
        && options.height >= 0 && options.height <= 65536
        && !(options.width == 0 && options.height == 0 && options.mode != ImageResizeOptions::Mode::percent)
        && options.encodingQuality.has_value();
    if (!valid)
        throw RecipeError::invalidOptions("image.resize", engineString(resizeSavedOptionsText));
    options.encodingQuality->validate();
}

// The shortest decimal that reads back as the same double, with at least one
// fraction digit: 50.0, 12.5.
std::string resizePercentText(double percent)
{
    std::string text = nlohmann::json(percent).dump();
    // An exponent also marks the text as fractional; without that test 1e-07 would turn into
    // 1e-07.0.
    if (text.find_first_of(".eE") == std::string::npos)
        text += ".0";
    return text;
}

std::string resizeSideText(int side)
{
    return side == 0 ? engineString("Auto") : std::to_string(side);
}

}

std::string_view ImageResizeOptions::rawValue(Mode mode)
{
    return mode == Mode::dimensions ? "dimensions" : "percent";
}

std::optional<ImageResizeOptions::Mode> ImageResizeOptions::modeFromRawValue(std::string_view raw)
{
    if (raw == "dimensions")
        return Mode::dimensions;
    if (raw == "percent")
        return Mode::percent;
    return std::nullopt;
}

std::string ImageResizeOptions::label(Mode mode)
{
    return engineString(mode == Mode::dimensions ? "Dimensions" : "Percent");
}

QSize ImageResizeOptions::targetSize(int sourceWidth, int sourceHeight) const
{
    const double W = sourceWidth;
    const double H = sourceHeight;
    double w = 0;
    double h = 0;
    if (mode == Mode::percent) {
        if (!resizePercentIsValid(percent))
            throw ImageToolError::invalidOptions("Percent must be greater than zero and at most 10,000.");
        w = percent * W / 100;
        h = percent * H / 100;
    } else {
        if (width < 0 || height < 0 || (width == 0 && height == 0))
            throw ImageToolError::invalidOptions("Enter a positive width or height; leave the other at zero for automatic sizing.");
        if (width == 0 || height == 0 || keepAspectRatio) {
            // The smaller scale wins, so the result fits inside both sides: 1000 x 1000 for a 4000
            // x 2000 source gives scales 0.25 and 0.5, hence 1000 x 500. An automatic width counts
            // as infinity and never wins: height 600 alone gives 0.3, hence 1200 x 600. An
            // automatic side keeps the proportions even with keepAspectRatio off.
            double sx = width == 0 ? std::numeric_limits<double>::infinity() : width / W;
            double s = height == 0 ? sx : std::min(sx, height / H);
            w = s * W;
            h = s * H;
        } else {
            w = width;
            h = height;
        }
    }
    if (dontEnlarge) {
        if (mode == Mode::percent || keepAspectRatio) {
            // One factor for both sides keeps their ratio: 200 percent of 800 x 600 asks for 1600
            // x 1200, the factor is 0.5, and the result is 800 x 600 again.
            double f = std::min({ 1.0, W / w, H / h });
            w *= f;
            h *= f;
        } else {
            // Stretched sides are capped separately: 500 x 900 for an 800 x 600 source becomes 500
            // x 600. With an automatic side both reach their limits together, so the proportions
            // still hold.
            w = std::min(w, W);
            h = std::min(h, H);
        }
    }
    // Written as negations so that NaN is refused too, which infinity times a zero source side
    // would give. The test comes after dontEnlarge, so a huge request that was capped passes, and
    // before the conversion to int, which is undefined for values out of range.
    if (!(w <= 65536) || !(h <= 65536))
        throw ImageToolError::invalidOptions(ImageToolError::dimensionsTooLarge);
    // Rounding can reach zero, so the minimum is applied last: 1 percent of 30 pixels is 0.3,
    // rounds to 0 and becomes 1.
    return QSize(std::max(int(std::round(w)), 1), std::max(int(std::round(h)), 1));
}

void to_json(nlohmann::json& json, const ImageResizeOptions& options)
{
    json = nlohmann::json { { "mode", ImageResizeOptions::rawValue(options.mode) }, { "width", options.width },
        { "height", options.height }, { "percent", options.percent }, { "keepAspectRatio", options.keepAspectRatio },
        { "dontEnlarge", options.dontEnlarge } };
    // Left out when there is none; from_json reads a missing key back as no quality.
    if (options.encodingQuality)
        json["encodingQuality"] = *options.encodingQuality;
}

void from_json(const nlohmann::json& json, ImageResizeOptions& options)
{
    auto mode = ImageResizeOptions::modeFromRawValue(json.at("mode").get<std::string>());
    if (!mode)
        throw std::invalid_argument("The value of \"mode\" is not one of its choices.");
    options.mode = *mode;
    // at() throws when a key is missing, so every field but encodingQuality is required. Ranges
    // are not checked here; checkSavedResizeOptions does that after decoding.
    options.width = json.at("width").get<int>();
    options.height = json.at("height").get<int>();
    options.percent = json.at("percent").get<double>();
    options.keepAspectRatio = json.at("keepAspectRatio").get<bool>();
    options.dontEnlarge = json.at("dontEnlarge").get<bool>();
    // Clears a quality the target object may already hold, so that a missing or null entry really
    // means none.
    options.encodingQuality.reset();
    if (auto found = json.find("encodingQuality"); found != json.end() && !found->is_null())
        options.encodingQuality = found->get<ImageEncodingQuality>();
}

OperationDescriptor ImageResize::descriptor() const
{
    return { "image.resize", OperationKind::tool, engineString("RESIZE"), "arrow.up.left.and.arrow.down.right", true, true, false, true, true };
}

ImageRewriteRun::Rewrite ImageResize::rewrite(ImageRewriteRun::OutputFormat format) const
{
    // The callback holds its own copy of the options, so it does not depend on this operation
    // staying alive.
    return { "resized", format, m_options.encodingQuality, [options = m_options](const QImage& image, const std::string&) {
                QSize size = options.targetSize(image.width(), image.height());
                return ImageToolIO::resize(image, size.width(), size.height());
            } };
}

std::vector<std::uint8_t> ImageResize::encodeOptions() const
{
    // The quality is filled in on a copy before the check, which would otherwise refuse options
    // without one.
    ImageResizeOptions options = ImageRewriteRun::withQualityCaptured(m_options);
    checkSavedResizeOptions(options);
    return RecipeOptionsCoding::encode(options);
}

std::shared_ptr<FileOperation> ImageResize::configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const
{
    auto options = RecipeOptionsCoding::decode<ImageResizeOptions>(optionsData, version, "image.resize");
    checkSavedResizeOptions(options);
    return std::make_shared<ImageResize>(options);
}

RecipeCapabilities ImageResize::recipeCapabilities() const
{
    return RecipeCapabilities::fileTransform | RecipeCapabilities::headless | RecipeCapabilities::chainable;
}

std::string ImageResize::recipeSummary() const
{
    // Gives texts such as "1200 × Auto px" or "50.0%".
    std::string size = m_options.mode == ImageResizeOptions::Mode::dimensions
        ? resizeSideText(m_options.width) + " \u00d7 " + resizeSideText(m_options.height) + " px"
        : resizePercentText(m_options.percent) + "%";
    return engineTextWithValues("Resize \u00b7 %@ \u00b7 %@ \u00b7 %@ \u00b7 %@",
        { size, engineString(m_options.keepAspectRatio ? "Fit" : "Stretch"),
            engineString(m_options.dontEnlarge ? "No enlargement" : "Allow enlargement"),
            ImageRewriteRun::capturedOrCurrent(m_options.encodingQuality).summary() });
}

std::vector<RecipeOutputType> ImageResize::recipeOutputs(const RecipeInputDescriptor& input) const
{
    return ImageRewriteRun::sameFormatOutput(input);
}

std::shared_ptr<FileOperation> ImageResize::configuredWith(const ImageResizeOptions& options) const
{
    // Sides and percent are not checked here; targetSize refuses bad ones when an image is
    // processed.
    return std::make_shared<ImageResize>(ImageRewriteRun::withQualityCaptured(options));
}

}
