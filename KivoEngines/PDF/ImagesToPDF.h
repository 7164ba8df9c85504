#pragma once

#include "KivoCore/Recipes/RecipeOperation.h"

namespace kivo {

// Joins the images of a request into one PDF ("image.create-pdf"), one image
// per page in selection order, each page exactly its image's size at one
// point per pixel. One image names the PDF after itself; several make
// "Images.pdf" in the first image's folder (or the output folder).
class ImagesToPDF : public OptionlessRecipeOperation {
public:
    OperationDescriptor descriptor() const override;
    bool isAvailable(const FileItem& item) const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;

    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<ImagesToPDF>(*this); }
};

}
