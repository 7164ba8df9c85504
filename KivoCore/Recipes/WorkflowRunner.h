#pragma once

#include "KivoCore/Recipes/RecipeOperation.h"
#include "Platform/Error.h"

#include <filesystem>
#include <functional>

namespace kivo {

// A chain step that failed, named "Step <n> · <title>".
class WorkflowExecutionError : public Error {
public:
    static WorkflowExecutionError invalidOutput(const std::string& message);
    static WorkflowExecutionError step(const std::string& stepName, const std::string& message);

private:
    using Error::Error;
};

// Runs a validated image chain as one operation: each image goes through every
// step inside a private folder of its own (mode 0700, removed afterwards), and
// only the last step's single image is published, named after the input.
class WorkflowRunner : public FileOperation {
public:
    using Publish = std::function<QUrl(const QUrl& finalImage, const QUrl& input, const std::string& extension, const std::optional<QUrl>& folder)>;

    explicit WorkflowRunner(ValidatedWorkflow workflow, Publish publish = {}, std::filesystem::path privateRoot = {});

    OperationDescriptor descriptor() const override;
    bool isAvailable(const FileItem& item) const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    // Throws RecipeError::invalidStepCount only; every file's failure is in the result.
    JobResult runResult(const OperationRequest& request, const ProgressFunction& progress) override;

private:
    QUrl runChain(const FileItem& input, const std::optional<QUrl>& folder, std::vector<std::string>& notes, const std::function<void(double)>& progress);

    ValidatedWorkflow m_workflow;
    Publish m_publish;
    std::filesystem::path m_privateRoot;
};

}
