/*
 * Decodes each item, encodes it in the target format and adds the source's metadata where that
 * format takes it. The quality comes either from options captured at construction or from the
 * preferences as they stand at each use. Encoding the options freezes the current value, and
 * configuring from that data gives an operation that no longer follows the preferences. No method
 * changes the object, so a run works only from the request and local values.
 */
#include "KivoEngines/Image/ImageConversion.h"

#include "KivoCore/KivoPreferences.h"
#include "Platform/RegularFile.h"
#include "KivoEngines/EngineStagedOutput.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Image/ImageConversionError.h"
#include "KivoEngines/Image/ImageEngineFiles.h"
#include "KivoEngines/Image/ImageFileStaging.h"
#include "KivoEngines/Metadata/ImageMetadataCarry.h"
#include "KivoEngines/Image/ImageToolError.h"
#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoEngines/Image/ImageTypeChecks.h"

#include <QtCore/QLocale>

#include <nlohmann/json.hpp>

#include <cmath>

namespace kivo {

namespace {

// Decides whether the recipe summary shows a percentage; the other formats are shown by label
// alone.
bool conversionIsLossy(ImageFormat format)
{
    return format == ImageFormat::jpeg || format == ImageFormat::heic || format == ImageFormat::webp || format == ImageFormat::avif;
}

// q x 100 in the user's locale with zero or one fraction digit.
std::string conversionPercentText(double quality)
{
    QLocale locale;
    QString text = locale.toString(quality * 100, 'f', 1);
    // The ending is built from the locale so that "90,0" is shortened as well as "90.0". A quality
    // of 0.9 gives "90.0" and then "90", while 0.855 keeps its "85.5".
    const QString ending = QString(locale.decimalPoint()) + locale.zeroDigit();
    if (text.endsWith(ending))
        text.chop(ending.size());
    return text.toStdString() + "%";
}

}

void to_json(nlohmann::json& json, const ImageConversionOptions& options)
{
    json = nlohmann::json { { "quality", options.quality } };
}

void from_json(const nlohmann::json& json, ImageConversionOptions& options)
{
    // A missing key or a value that is not a number throws here. The range is not looked at;
    // configured does that after decoding.
    options.quality = json.at("quality").get<double>();
}

// With no captured options, each use reads the preferences again. They are held by plain pointer,
// so they must outlive the operation.
ImageConversion::ImageConversion(ImageFormat format, const KivoPreferences* preferences)
    : m_format(format)
    , m_preferences(preferences)
{
}

// The quality is stored without a range check; encodeOptions rejects one outside 0...1 before it
// is saved.
ImageConversion::ImageConversion(ImageFormat format, ImageConversionOptions options)
    : m_format(format)
    , m_options(options)
{
}

std::vector<std::shared_ptr<ImageConversion>> ImageConversion::availableConversions()
{
    std::vector<std::shared_ptr<ImageConversion>> conversions;
    const auto& writable = ImageTypeChecks::writableTypeIdentifiers();
    for (ImageFormat format : allImageFormats) {
        // WebP is listed without asking the writable types; every other format needs its type
        // identifier in that set.
        if (format == ImageFormat::webp || writable.count(std::string(contentType(format).identifier)))
            conversions.push_back(std::make_shared<ImageConversion>(format, &KivoPreferences::shared()));
    }
    return conversions;
}

double ImageConversion::effectiveQuality() const
{
    // Captured options win, so later changes in the preferences do not reach a configured
    // operation.
    if (m_options)
        return m_options->quality;
    const KivoPreferences& preferences = m_preferences ? *m_preferences : KivoPreferences::shared();
    switch (m_format) {
    case ImageFormat::jpeg: return preferences.jpgQuality();
    case ImageFormat::heic: return preferences.heicQuality();
    case ImageFormat::webp: return preferences.webpQuality();
    // Formats without a preference of their own end here, AVIF among them, so its summary reads
    // 90% unless options were captured.
    default: return 0.9;
    }
}

void ImageConversion::validate(double quality) const
{
    // The range is written as a negated test so that NaN fails too: both comparisons with NaN are
    // false.
    if (!(quality >= 0 && quality <= 1))
        throw RecipeError::invalidOptions(descriptor().id, engineString("Quality must be between 0 and 1."));
}

OperationDescriptor ImageConversion::descriptor() const
{
    // The id is built from the file extension, and configured hands the same id to the decoder, so
    // changing an extension also changes the operation's id.
    return { "image.convert." + std::string(fileExtension(m_format)), OperationKind::convert, std::string(label(m_format)),
        std::nullopt, true, false, false, true, true };
}

bool ImageConversion::isAvailable(const FileItem& item) const
{
    if (!ImageTypeChecks::isReadableImage(item))
        return false;
    // The animation check needs a path on disk, so it is made for local URLs only. An animated GIF
    // is refused because the conversion holds a single QImage, which has room for one picture.
    if (item.url.isLocalFile() && ImageTypeChecks::isAnimatedGIF(ImageEngineFiles::localPath(item.url)))
        return false;
    // A file already in the target format is not offered its own conversion.
    return imageFormatFromPathExtension(item.fileExtension()) != m_format;
}

std::vector<QUrl> ImageConversion::run(const OperationRequest& request, const ProgressFunction& progress)
{
    // Each item is finished, placing included, before the next begins. An exception from one item
    // leaves the rest unconverted and no list is returned.
    return ImageEngineFiles::forEachItem(request, progress,
        [&](const FileItem& item) { return convertFile(item, request.outputDirectory); });
}

QUrl ImageConversion::convertFile(const FileItem& item, const std::optional<QUrl>& outputDirectory) const
{
    const std::string name = ImageEngineFiles::fileName(item.url);
    // The output's place is taken first: a folder that takes no file is said
    // at once, not after a whole decode and encode.
    const EngineStagedOutput staged(item.url, { std::string(fileExtension(m_format)), std::nullopt, outputDirectory });
    QImage image;
    try {
        // Only ImageToolError becomes the conversion's own error, here and around the encoder;
        // other exceptions pass through unchanged.
        image = ImageToolIO::read(ImageEngineFiles::localPath(item.url));
    } catch (const ImageToolError&) {
        throw ImageConversionError::unreadable(name);
    }
    // The source's EXIF and descriptions travel with the picture wherever the
    // target has a place for them; WebP outputs and SVG sources have none to
    // give or take, BMP none to hold them.
    std::string exif;
    // Both stay empty when the target takes none or the read gives nothing back, and the
    // conversion still goes on.
    ImageMetadataExiv::Descriptions descriptions;
    if (m_format != ImageFormat::webp && m_format != ImageFormat::bmp)
        if (auto source = RegularFile::read(ImageEngineFiles::localPath(item.url))) {
            // The decoded pixels are already turned upright, so the EXIF block must say so too:
            // with the old orientation kept, a viewer would turn the picture a second time.
            if (auto block = ImageMetadataCarry::exifOf(*source))
                exif = ImageMetadataCarry::uprightExif(std::move(*block));
            descriptions = ImageMetadataExiv::descriptionsOf(*source);
        }
    std::string bytes;
    try {
        // A run does not call validate; the quality goes through clampedQuality for this format
        // instead. Metadata has two ways into the output: what forEncoder returns goes in with the
        // pixels, and carryingExif works on the finished bytes below.
        bytes = ImageToolIO::encode(image, m_format, clampedQuality(m_format, effectiveQuality()), name,
            ImageMetadataCarry::forEncoder(m_format, exif, descriptions));
    } catch (const ImageToolError&) {
        throw ImageConversionError::encodeFailed(name);
    }
    image = QImage(); // the decoded pixels go before the file is written
    bytes = ImageMetadataCarry::carryingExif(std::move(bytes), m_format, exif, descriptions);
    // The bytes go to the staged path, and place() gives the URL to return. If the write throws,
    // place() is not reached.
    writeImageFileAtomically(staged.path(), bytes);
    return staged.place();
}

std::vector<std::uint8_t> ImageConversion::encodeOptions() const
{
    // Saves the quality in force now: with a JPEG preference of 0.8 the data holds 0.8, whatever
    // the preference becomes later.
    double quality = effectiveQuality();
    validate(quality);
    return RecipeOptionsCoding::encode(ImageConversionOptions { quality });
}

std::shared_ptr<FileOperation> ImageConversion::configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const
{
    auto options = RecipeOptionsCoding::decode<ImageConversionOptions>(optionsData, version, descriptor().id);
    // Stored data can hold any number, so a quality such as 1.2 is rejected before an operation is
    // made from it.
    validate(options.quality);
    return std::make_shared<ImageConversion>(m_format, options);
}

RecipeCapabilities ImageConversion::recipeCapabilities() const
{
    // A PDF result is reported as the pdf kind, not as an image, and is not marked as chainable.
    if (m_format == ImageFormat::pdf)
        return RecipeCapabilities::fileTransform | RecipeCapabilities::headless;
    return RecipeCapabilities::fileTransform | RecipeCapabilities::headless | RecipeCapabilities::chainable;
}

std::string ImageConversion::recipeSummary() const
{
    std::string title(label(m_format));
    if (!conversionIsLossy(m_format))
        return title;
    // A quality of 0.855 adds "85.5%" after the dot. Without captured options the text follows the
    // preferences.
    return title + " \u00b7 " + conversionPercentText(effectiveQuality());
}

RecipeOutputType ImageConversion::recipeOutputType() const
{
    return RecipeOutputType::file(m_format == ImageFormat::pdf ? FileKind::pdf : FileKind::image, std::string(fileExtension(m_format)));
}

std::shared_ptr<FileOperation> ImageConversion::configuredWith(const ImageConversionOptions& options) const
{
    return std::make_shared<ImageConversion>(m_format, options);
}

}
