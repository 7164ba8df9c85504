/*
 * Hands the selected files to the host's upload function on the main thread and returns its result
 * as it is. The options in force come from a captured recipe step or, without one, from the host's
 * loader. Running, encoding and summarising each ask for them anew, so a changed preference shows
 * at the next use.
 */
#include "KivoActions/Upload/FilebinAction.h"

#include "KivoCore/Jobs/CurrentTask.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/MainThreadCall.h"

namespace kivo {

FilebinAction::FilebinAction(LoadOptions loadOptions, Upload upload)
    : m_options { std::move(loadOptions), std::nullopt }, m_upload(std::move(upload))
{
}

OperationDescriptor FilebinAction::descriptor() const
{
    return fileActionDescriptor({ "action.filebin", "FILEBIN", "arrow.up.bin", false, true });
}

RecipeCapabilities FilebinAction::recipeCapabilities() const
{
    return RecipeCapabilities::of({ RecipeCapabilities::requiresConfirmation, RecipeCapabilities::sharing, RecipeCapabilities::clipboard });
}

JobResult FilebinAction::perform(const OperationRequest& request, const ProgressFunction& progress)
{
    // Resolved before the switch of threads; if loading throws, the upload is never called.
    Options options = m_options.effective();
    // The host's upload runs on the main thread for the job: the job's
    // cancellation goes there with it.
    std::optional<CancellationToken> job = CurrentTask::token();
    return callOnMainThread([&] {
        CurrentTask::Binding binding(job);
        return m_upload(request.items, options, progress);
    });
}

std::vector<std::uint8_t> FilebinAction::encodeOptions() const
{
    return encodeActionOptions(m_options.effective().json());
}

std::shared_ptr<FileOperation> FilebinAction::configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const
{
    // Works on a copy, so this action goes on following the host's preferences while the new one
    // keeps the decoded options.
    auto action = std::make_shared<FilebinAction>(*this);
    action->m_options.captured = decodeActionOptions<Options>(optionsData, version, "action.filebin");
    return action;
}

std::string FilebinAction::recipeSummary() const
{
    Options options;
    try {
        options = m_options.effective();
    } catch (const std::exception&) {
        // Options that cannot be loaded must not break the display of a recipe, so the plain title
        // stands in.
        return descriptor().title;
    }
    return actionsFormat("Filebin · %@ · Copy link when done",
        { actionsText(options.removeLocation ? "Remove photo location" : "Keep photo metadata") });
}

}
