#pragma once

#include "KivoCore/FileKind.h"
#include "KivoCore/Jobs/FileOperation.h"
#include "KivoCore/Recipes/RecipeCapabilities.h"
#include "KivoCore/Recipes/RecipeModel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

// What one step produces.
struct RecipeOutputType {
    enum class Case { file, unspecified, preservesInput };
    Case type = Case::unspecified;
    FileKind kind = FileKind::other;
    std::string fileExtension {};

    static RecipeOutputType file(FileKind kind, std::string extension) { return { Case::file, kind, std::move(extension) }; }
    static RecipeOutputType unspecified() { return {}; }
    static RecipeOutputType preservesInput() { return { Case::preservesInput }; }
    bool operator==(const RecipeOutputType&) const = default;
};

// What a step is given; the extension is kept lower-cased.
struct RecipeInputDescriptor {
    FileKind kind = FileKind::other;
    std::string fileExtension;

    static RecipeInputDescriptor make(FileKind kind, const std::string& extension);
    bool operator==(const RecipeInputDescriptor&) const = default;
};

// An operation that can be saved in a recipe and restored from it.
class RecipeOperation : public FileOperation {
public:
    virtual std::int64_t optionsVersion() const { return 1; }
    // The current options as the bytes of a JSON object.
    virtual std::vector<std::uint8_t> encodeOptions() const = 0;
    // A new operation of the same identifier with the given options; throws RecipeError.
    virtual std::shared_ptr<FileOperation> configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const = 0;
    virtual RecipeCapabilities recipeCapabilities() const = 0;
    virtual std::string recipeSummary() const = 0;
    virtual RecipeOutputType recipeOutputType() const { return RecipeOutputType::unspecified(); }
    virtual std::vector<RecipeOutputType> recipeOutputs(const RecipeInputDescriptor&) const { return { recipeOutputType() }; }
};

// A recipe operation without options: it saves "{}" and restores only from an
// empty JSON object.
class OptionlessRecipeOperation : public RecipeOperation {
public:
    std::vector<std::uint8_t> encodeOptions() const override { return { '{', '}' }; }
    std::shared_ptr<FileOperation> configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const override;

protected:
    virtual std::shared_ptr<FileOperation> copy() const = 0;
};

// A step of an image chain: given one image, gives one image.
class WorkflowStageOperation {
public:
    virtual ~WorkflowStageOperation() = default;
    virtual JobResult runWorkflowStage(const OperationRequest& request, bool isFinal, const ProgressFunction& progress) = 0;
    virtual std::vector<RecipeOutputType> workflowStageOutputs(const RecipeInputDescriptor& input, bool isFinal) const;
};

// A recipe the registry has checked: one configured operation per step.
struct ValidatedWorkflow {
    WorkflowRecipe recipe;
    std::vector<std::shared_ptr<FileOperation>> operations;
    std::vector<RecipeCapabilities> capabilities;
    std::string summary; // the steps' summaries joined with " → "

    bool canRunHeadlessly() const;
    // The one step replaced by an operation of the same identifier.
    ValidatedWorkflow resolvingDestination(std::shared_ptr<FileOperation> operation) const;
    ValidatedWorkflow adaptingExecution(const std::function<std::shared_ptr<FileOperation>(int, const std::shared_ptr<FileOperation>&)>& adapt) const;
};

enum class InvocationSource { wheel, shelf, service, intent, clipboard, vesk };
enum class InvocationMode { interactive, intentHandoff };

}
