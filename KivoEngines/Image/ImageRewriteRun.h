#pragma once

#include "KivoCore/Jobs/FileOperation.h"
#include "KivoCore/Recipes/RecipeOperation.h"
#include "KivoEngines/Image/ImageEncodingQuality.h"
#include "KivoEngines/Image/ImageFormat.h"

#include <QtGui/QImage>

#include <functional>
#include <optional>
#include <string>

namespace kivo {

// The run that crop and resize share: every item read at full size (upright),
// changed, written in its own format (or PNG inside an image chain) with the
// captured quality, and placed under the source's name with the tag.
namespace ImageRewriteRun {

enum class OutputFormat { source, png };

struct Rewrite {
    std::string tag;
    OutputFormat outputFormat = OutputFormat::source;
    std::optional<ImageEncodingQuality> quality; // none: the preferences at writing time
    // The changed image of one item's upright pixels; `fileName` names errors.
    std::function<QImage(const QImage& image, const std::string& fileName)> change;
};

std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress, const Rewrite& rewrite);
// The same run as a chain stage's or job's result: every item successful.
JobResult runResult(const OperationRequest& request, const ProgressFunction& progress, const Rewrite& rewrite);

// The captured quality for a format: jpeg, heic and webp from the record,
// 0.9 for the others; none without a record.
std::optional<double> quality(const std::optional<ImageEncodingQuality>& captured, ImageFormat format);

// The options' quality, or the shared preferences' qualities now.
ImageEncodingQuality capturedOrCurrent(const std::optional<ImageEncodingQuality>& captured);

// The options with their quality captured as capturedOrCurrent gives it, so
// that a saved or configured step keeps the qualities of the moment.
template <typename Options>
Options withQualityCaptured(Options options)
{
    options.encodingQuality = capturedOrCurrent(options.encodingQuality);
    return options;
}

// A one-entry list of an image file with the format of the extension (PNG for
// PDF and unknown extensions).
std::vector<RecipeOutputType> sameFormatOutput(const RecipeInputDescriptor& input);
std::vector<RecipeOutputType> pngOutput();

}

}
