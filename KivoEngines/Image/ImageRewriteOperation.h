#pragma once

#include "KivoCore/Recipes/RecipeOperation.h"
#include "KivoEngines/Image/ImageRewriteRun.h"

namespace kivo {

// What crop and resize share as operations: they take the images whose own
// format can be written, rewrite each in that format (in PNG between the
// stages of an image chain), and at a chain's end give what the operation
// gives on its own.
class ImageRewriteOperation : public RecipeOperation, public WorkflowStageOperation {
public:
    bool isAvailable(const FileItem& item) const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;

    JobResult runWorkflowStage(const OperationRequest& request, bool isFinal, const ProgressFunction& progress) override;
    std::vector<RecipeOutputType> workflowStageOutputs(const RecipeInputDescriptor& input, bool isFinal) const override;

protected:
    // The change to every item's pixels, written in `format`.
    virtual ImageRewriteRun::Rewrite rewrite(ImageRewriteRun::OutputFormat format) const = 0;
};

}
