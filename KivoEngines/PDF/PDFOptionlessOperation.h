#pragma once

#include "KivoCore/Recipes/RecipeOperation.h"

#include <filesystem>
#include <functional>

namespace kivo {

// What every PDF engine without options shares: it takes PDFs not known to
// be empty, and it transforms files without asking anything, so recipes may
// run it headless.
class PDFOptionlessOperation : public OptionlessRecipeOperation {
public:
    bool isAvailable(const FileItem& item) const override;
    RecipeCapabilities recipeCapabilities() const override;
};

// The engines' item loop: `convert` turns each item's file into its output, in
// request order, and progress reports (i + 1) / n after item i of n. The first
// failure ends the loop; outputs placed before it stay.
std::vector<QUrl> engineConvertEachItem(const OperationRequest& request, const ProgressFunction& progress,
    const std::function<QUrl(const std::filesystem::path& file)>& convert);

}
