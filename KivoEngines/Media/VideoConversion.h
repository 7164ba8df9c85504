#pragma once

#include "KivoCore/Recipes/RecipeOperation.h"
#include "KivoEngines/Media/VideoFormat.h"

namespace kivo {

// "video.convert.mp4" and "video.convert.mov": a movie into the other
// container, its streams copied when the container takes them, the others
// re-encoded at high quality (H.264 pictures, AAC sound).
class VideoConversion : public OptionlessRecipeOperation {
public:
    explicit VideoConversion(VideoFormat format) : format(format) { }

    OperationDescriptor descriptor() const override;
    // Not known to be empty, a video, extension mp4 or mov (any case) other than the target's.
    bool isAvailable(const FileItem& item) const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

    VideoFormat format;

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<VideoConversion>(*this); }
};

}
