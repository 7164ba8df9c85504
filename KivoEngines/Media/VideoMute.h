#pragma once

#include "KivoCore/Recipes/RecipeOperation.h"

namespace kivo {

// "video.mute": a copy of each movie without its sound, every picture and
// subtitle stream copied unchanged (never re-encoded), the same length as the
// source, named "<name> (muted)" in the source's own container.
class VideoMute : public OptionlessRecipeOperation {
public:
    OperationDescriptor descriptor() const override;
    bool isAvailable(const FileItem& item) const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<VideoMute>(*this); }
};

}
