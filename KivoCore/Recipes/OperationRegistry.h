#pragma once

#include "KivoCore/Files/FileSelection.h"
#include "KivoCore/Recipes/RecipeOperation.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

struct WheelCustomization;

// The catalogue of a host's operations: which apply to a selection, how a
// configured operation becomes a saved step and back, and whether a saved
// workflow is well formed (and fits a selection). Immutable once built.
class OperationRegistry {
public:
    using Operation = std::shared_ptr<FileOperation>;

    // Two operations with one identifier are a programming error (aborts).
    explicit OperationRegistry(std::vector<Operation> registered, std::vector<Operation> fallback = {});

    std::vector<OperationDescriptor> descriptors() const;
    Operation operation(const std::string& id) const;

    // Operations of a kind that take every sort of file in the selection; for
    // convert, the fallbacks when no registered one applies.
    std::vector<Operation> operations(OperationKind kind, const FileSelection& selection) const;
    std::vector<Operation> operations(OperationKind kind, const FileSelection& selection, const WheelCustomization& customization) const;

    // Everything below throws RecipeError.
    OperationRecipe recipe(const FileOperation& configured) const;
    Operation resolve(const OperationRecipe& step) const;
    ValidatedWorkflow validateTopology(const WorkflowRecipe& workflow) const;
    // Also simulates a chain's outputs over the selection's sorts of file.
    ValidatedWorkflow validate(const WorkflowRecipe& workflow, const std::vector<FileItem>& items) const;

private:
    std::vector<Operation> m_registered;
    std::vector<Operation> m_fallback;
    std::map<std::string, Operation> m_byID;
};

}
