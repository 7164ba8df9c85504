/*
 * Takes each requested item through reading, changing, writing and placing, with one Rewrite
 * giving the change, the name tag, the format and the quality. run does the file work, and
 * runResult adds the counts. sameFormatOutput and pngOutput state the resulting types from the
 * input's extension alone, so they must stay in step with the format chosen in run.
 */
#include "KivoEngines/Image/ImageRewriteRun.h"

#include "KivoCore/KivoPreferences.h"
#include "KivoEngines/EngineStagedOutput.h"
#include "KivoEngines/Image/ImageEngineFiles.h"
#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoEngines/Image/ImageTypeChecks.h"

namespace kivo {

namespace ImageRewriteRun {

std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress, const Rewrite& rewrite)
{
    return ImageEngineFiles::forEachItem(request, progress, [&](const FileItem& item) {
        const std::string name = ImageEngineFiles::fileName(item.url);
        const auto source = ImageEngineFiles::localPath(item.url);
        ImageFormat format = rewrite.outputFormat == OutputFormat::png ? ImageFormat::png : ImageTypeChecks::outputFormat(source);
        // Before the decode: a folder that takes no file is said at once.
        const EngineStagedOutput staged(item.url, { std::string(fileExtension(format)), rewrite.tag, request.outputDirectory });
        QImage changed = rewrite.change(ImageToolIO::read(source), name);
        // The picture goes to the staged path first; place() is reached only if reading, changing
        // and writing have not thrown.
        ImageToolIO::write(changed, format, quality(rewrite.quality, format), staged.path());
        return staged.place();
    });
}

JobResult runResult(const OperationRequest& request, const ProgressFunction& progress, const Rewrite& rewrite)
{
    JobResult::Fields fields;
    fields.outputs = run(request, progress, rewrite);
    fields.total = int(request.items.size());
    // Set after run has returned, so an exception from it leaves no result with a false count.
    fields.successfulItemCount = int(request.items.size());
    return JobResult::make(std::move(fields));
}

std::optional<double> quality(const std::optional<ImageEncodingQuality>& captured, ImageFormat format)
{
    // Without a record the missing value is passed on to the writer rather than replaced here.
    if (!captured)
        return std::nullopt;
    switch (format) {
    case ImageFormat::jpeg: return captured->jpeg;
    case ImageFormat::heic: return captured->heic;
    case ImageFormat::webp: return captured->webp;
    default: return 0.9;
    }
}

ImageEncodingQuality capturedOrCurrent(const std::optional<ImageEncodingQuality>& captured)
{
    return captured ? *captured : ImageEncodingQuality::fromPreferences(KivoPreferences::shared());
}

std::vector<RecipeOutputType> sameFormatOutput(const RecipeInputDescriptor& input)
{
    auto format = imageFormatFromPathExtension(input.fileExtension);
    ImageFormat written = !format || *format == ImageFormat::pdf ? ImageFormat::png : *format;
    // The extension is rebuilt from the format, so its spelling can change: "jpeg" gives "jpg" and
    // "tif" gives "tiff".
    return { RecipeOutputType::file(FileKind::image, std::string(fileExtension(written))) };
}

std::vector<RecipeOutputType> pngOutput()
{
    return { RecipeOutputType::file(FileKind::image, "png") };
}

}

}
