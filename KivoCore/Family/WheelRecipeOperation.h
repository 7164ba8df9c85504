#pragma once

#include "KivoCore/Jobs/FileOperation.h"
#include "KivoCore/Recipes/RecipeModel.h"

namespace kivo {

// A saved preset or the repeat-last entry carried on the wheel like any other
// operation. It never runs itself: the wheel's host runs its workflow.
class WheelRecipeOperation : public FileOperation {
public:
    WheelRecipeOperation(const std::string& id, const std::string& title, OperationKind kind, WorkflowRecipe workflow, std::string summary);

    static constexpr const char* repeatLastID = "repeat.last";
    static std::string presetID(const QUuid& presetId);

    OperationDescriptor descriptor() const override { return m_descriptor; }
    bool isAvailable(const FileItem&) const override { return true; }
    // Both throw RecipeError::unavailableCodec with the identifier, touching nothing.
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    JobResult runResult(const OperationRequest& request, const ProgressFunction& progress) override;

    const WorkflowRecipe& workflow() const { return m_workflow; }
    const std::string& summary() const { return m_summary; }

private:
    OperationDescriptor m_descriptor;
    WorkflowRecipe m_workflow;
    std::string m_summary;
};

}
