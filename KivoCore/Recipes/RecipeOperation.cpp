/*
 * Implements the shared behaviour of recipe operations and of workflows that have passed
 * validation. Saved options are checked before an operation is restored, and the workflow methods
 * return altered copies, leaving the original untouched.
 */
#include "KivoCore/Recipes/RecipeOperation.h"

#include "KivoCore/KivoCoreStrings.h"
#include "KivoCore/Recipes/RecipeError.h"

#include "Platform/BoundedJson.h"

#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <cassert>

namespace kivo {

RecipeInputDescriptor RecipeInputDescriptor::make(FileKind kind, const std::string& extension)
{
    return { kind, QString::fromStdString(extension).toLower().toStdString() };
}

std::shared_ptr<FileOperation> OptionlessRecipeOperation::configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const
{
    const std::string id = descriptor().id;
    // The version is checked first, so a mismatch is reported as such even when the bytes are
    // unreadable too.
    if (version != optionsVersion())
        throw RecipeError::unsupportedOptionsVersion(id, version);
    nlohmann::json options = parseBoundedJsonOrDiscarded(std::string_view(reinterpret_cast<const char*>(optionsData.data()), optionsData.size()));
    // A discarded parse result is not an object, so malformed bytes end in the same error as
    // {"a":1}.
    if (options.is_object() && options.empty())
        return copy();
    throw RecipeError::invalidOptions(id, coreLocalized("Expected empty options."));
}

std::vector<RecipeOutputType> WorkflowStageOperation::workflowStageOutputs(const RecipeInputDescriptor& input, bool) const
{
    // The two interfaces are unrelated, so this cast finds a RecipeOperation only when the
    // concrete object implements both.
    if (auto recipe = dynamic_cast<const RecipeOperation*>(this))
        return recipe->recipeOutputs(input);
    return { RecipeOutputType::unspecified() };
}

bool ValidatedWorkflow::canRunHeadlessly() const
{
    // True for an empty list, as no step objects.
    return std::all_of(capabilities.begin(), capabilities.end(), [](const RecipeCapabilities& c) { return c.canRunHeadlessly(); });
}

ValidatedWorkflow ValidatedWorkflow::resolvingDestination(std::shared_ptr<FileOperation> operation) const
{
    assert(operations.size() == 1 && operation->descriptor().id == operations.front()->descriptor().id);
    ValidatedWorkflow result = *this;
    // The summary must be read before the pointer is moved below. An operation that is not a
    // RecipeOperation keeps the old summary.
    if (auto recipe = std::dynamic_pointer_cast<RecipeOperation>(operation))
        result.summary = recipe->recipeSummary();
    result.operations = { std::move(operation) };
    return result;
}

ValidatedWorkflow ValidatedWorkflow::adaptingExecution(const std::function<std::shared_ptr<FileOperation>(int, const std::shared_ptr<FileOperation>&)>& adapt) const
{
    ValidatedWorkflow result = *this;
    for (std::size_t index = 0; index < operations.size(); ++index) {
        // adapt receives the zero-based index and the original operation; recipe, capabilities and
        // summary carry over unchanged, hence the identifier must match.
        result.operations[index] = adapt(int(index), operations[index]);
        assert(result.operations[index]->descriptor().id == operations[index]->descriptor().id);
    }
    return result;
}

}
