#pragma once

#include "KivoCore/Recipes/RecipeOperation.h"

namespace kivo {

struct JoinClip;

// "video.join": the selected movies end to end, in selection order, in one
// MP4 file. Sources that agree in picture size, turn, rate and formats are
// copied unchanged; others are re-encoded into one frame, each turned
// upright, scaled to fit and centred. One item keeps its own name; several
// make "Joined.mp4" beside the first.
class VideoJoin : public OptionlessRecipeOperation {
public:
    OperationDescriptor descriptor() const override;
    bool isAvailable(const FileItem& item) const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

    // Whether the clips can be copied end to end: each compatible with the
    // first, and every sound track carrying one format through all clips that
    // have it (a clip without sound must not let two formats meet in a track).
    static bool canCopy(const std::vector<JoinClip>& clips);

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<VideoJoin>(*this); }
};

}
