/*
 * Holds the rules and results that file actions share. FileActionFrame asks fileActionTakesFileURL
 * whether an item is available and passes perform's result through fileActionOutputs to get its
 * URL list; the other helpers build the descriptor and the two results without outputs.
 */
#include "KivoActions/FileAction.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/FileActionError.h"

namespace kivo {

bool fileActionTakesFileURL(const FileItem& item)
{
    // Only the URL is looked at, not the disk: a file URL whose file is gone still passes.
    return item.url.isLocalFile();
}

bool fileActionTakesFileNotFolder(const FileItem& item)
{
    return item.url.isLocalFile() && item.kind != FileKind::folder;
}

std::vector<QUrl> fileActionOutputs(const JobResult& result)
{
    // One failure makes the call throw even when other items gave outputs; runResult returns both.
    if (!result.failures.empty())
        throw FileActionError::failed(result.failures.front().message);
    return result.outputs;
}

OperationDescriptor fileActionDescriptor(const FileActionDescription& description)
{
    OperationDescriptor descriptor;
    descriptor.id = description.id;
    descriptor.kind = OperationKind::action;
    descriptor.title = actionsText(description.titleKey);
    descriptor.systemImage = std::string(description.systemImage);
    descriptor.supportsBatch = true;
    descriptor.requiresEditor = description.requiresEditor;
    descriptor.combinesItems = true;
    descriptor.supportsCancellation = description.supportsCancellation;
    descriptor.producesFiles = true;
    return descriptor;
}

JobResult emptySelectionResult(const ProgressFunction& progress)
{
    // The progress function may be empty, so it is tested before the call.
    if (progress)
        progress(1.0);
    return JobResult::make({ .total = 0 });
}

JobResult handedOnResult(int count, std::string message, const ProgressFunction& progress)
{
    if (progress)
        progress(1.0);
    return JobResult::make({ .total = count, .message = std::move(message) });
}

}
