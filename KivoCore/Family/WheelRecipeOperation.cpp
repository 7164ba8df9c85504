/*
 * Wraps a workflow as an operation, with title, icon and summary, so that it can be listed like
 * the others; both run methods throw, so a caller has to fetch the workflow and run that instead.
 */
#include "KivoCore/Family/WheelRecipeOperation.h"

#include "KivoCore/Recipes/RecipeError.h"

namespace kivo {

WheelRecipeOperation::WheelRecipeOperation(const std::string& id, const std::string& title, OperationKind kind, WorkflowRecipe workflow, std::string summary)
    : m_workflow(std::move(workflow)), m_summary(std::move(summary))
{
    // The identifier alone picks the icon: "repeat.last" gets the arrow, any other the pin.
    m_descriptor = { id, kind, title, id == repeatLastID ? "arrow.clockwise" : "pin", true, false, false, true, true };
}

std::string WheelRecipeOperation::presetID(const QUuid& presetId)
{
    return "preset." + uuidText(presetId);
}

std::vector<QUrl> WheelRecipeOperation::run(const OperationRequest&, const ProgressFunction&)
{
    throw RecipeError::unavailableCodec(m_descriptor.id);
}

JobResult WheelRecipeOperation::runResult(const OperationRequest&, const ProgressFunction&)
{
    throw RecipeError::unavailableCodec(m_descriptor.id);
}

}
