/*
 * Connects a subclass's pixel change, fetched through the virtual rewrite, to the shared
 * ImageRewriteRun. Direct runs and final stages write the source's format, earlier stages PNG.
 */
#include "KivoEngines/Image/ImageRewriteOperation.h"

#include "KivoEngines/Image/ImageTypeChecks.h"

namespace kivo {

bool ImageRewriteOperation::isAvailable(const FileItem& item) const
{
    return ImageTypeChecks::isRewritableImage(item, ImageTypeChecks::writableTypeIdentifiers());
}

std::vector<QUrl> ImageRewriteOperation::run(const OperationRequest& request, const ProgressFunction& progress)
{
    return ImageRewriteRun::run(request, progress, rewrite(ImageRewriteRun::OutputFormat::source));
}

JobResult ImageRewriteOperation::runWorkflowStage(const OperationRequest& request, bool isFinal, const ProgressFunction& progress)
{
    auto format = isFinal ? ImageRewriteRun::OutputFormat::source : ImageRewriteRun::OutputFormat::png;
    return ImageRewriteRun::runResult(request, progress, rewrite(format));
}

std::vector<RecipeOutputType> ImageRewriteOperation::workflowStageOutputs(const RecipeInputDescriptor& input, bool isFinal) const
{
    // Has to make the same choice as runWorkflowStage, or the announced type would differ from the
    // file that the stage writes.
    return isFinal ? recipeOutputs(input) : ImageRewriteRun::pngOutput();
}

}
