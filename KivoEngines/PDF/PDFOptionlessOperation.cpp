/*
 * Supplies the defaults shared by PDF operations that have no options, and the loop that turns a
 * request's items into outputs one by one.
 */
#include "KivoEngines/PDF/PDFOptionlessOperation.h"

#include "KivoEngines/EngineWorkFolder.h"
#include "KivoEngines/PDF/PDFDocumentLoading.h"

namespace kivo {

bool PDFOptionlessOperation::isAvailable(const FileItem& item) const
{
    return pdfOperationAccepts(item);
}

RecipeCapabilities PDFOptionlessOperation::recipeCapabilities() const
{
    return RecipeCapabilities::of({ RecipeCapabilities::fileTransform, RecipeCapabilities::headless });
}

std::vector<QUrl> engineConvertEachItem(const OperationRequest& request, const ProgressFunction& progress,
    const std::function<QUrl(const std::filesystem::path& file)>& convert)
{
    std::vector<QUrl> outputs;
    const std::size_t count = request.items.size();
    outputs.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        outputs.push_back(convert(engineLocalPath(request.items[index].url)));
        // An empty progress function is allowed. Reporting comes after the conversion, so an item
        // that throws is not counted; four items report 0.25, 0.5, 0.75 and 1.
        if (progress)
            progress(double(index + 1) / double(count));
    }
    return outputs;
}

}
