#pragma once

#include "KivoCore/Recipes/RecipeOperation.h"

#include <string>
#include <vector>

namespace kivo {

// What every file action adds to the operation interfaces: its own run,
// answering the whole job result (failures, message, effects, cancellation).
class FileAction {
public:
    virtual ~FileAction() = default;
    // Per-item problems are failures inside the result; only what stops the
    // action as a whole is thrown.
    virtual JobResult perform(const OperationRequest& request, const ProgressFunction& progress) = 0;
};

// The frame a file action stands on, over the recipe interface it takes
// (OptionlessRecipeOperation or RecipeOperation): the job result is perform's,
// the URL list is the outputs of a run without failures, and any item with a
// local file URL is taken.
template<class RecipeBase>
class FileActionFrame : public RecipeBase, public FileAction {
public:
    bool isAvailable(const FileItem& item) const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    JobResult runResult(const OperationRequest& request, const ProgressFunction& progress) override
    {
        return perform(request, progress);
    }
};

using OptionlessFileAction = FileActionFrame<OptionlessRecipeOperation>;
using ConfigurableFileAction = FileActionFrame<RecipeOperation>;

// Whether the item lies on this machine (a file URL), whatever its kind.
bool fileActionTakesFileURL(const FileItem& item);
// A file URL of an item that is not a folder: the rule of actions that send
// file contents (share, Filebin, upload).
bool fileActionTakesFileNotFolder(const FileItem& item);

// The outputs of a run; the first failure's message, word for word, as
// FileActionError::failed when the run lists any.
std::vector<QUrl> fileActionOutputs(const JobResult& result);

// The descriptor every file action shares: kind action, batches, all items in
// one run, an output folder announced; the title looked up now.
struct FileActionDescription {
    const char* id;
    const char* titleKey;
    const char* systemImage;
    bool requiresEditor = false;
    bool supportsCancellation = false;
};
OperationDescriptor fileActionDescriptor(const FileActionDescription& description);

// The result of an action that had nothing to work on: total 0, no message.
JobResult emptySelectionResult(const ProgressFunction& progress);
// The result of an action that handed all `count` items on as one: no outputs,
// no failures, the message given; progress 1.0 is reported first.
JobResult handedOnResult(int count, std::string message, const ProgressFunction& progress);

template<class RecipeBase>
bool FileActionFrame<RecipeBase>::isAvailable(const FileItem& item) const
{
    return fileActionTakesFileURL(item);
}

template<class RecipeBase>
std::vector<QUrl> FileActionFrame<RecipeBase>::run(const OperationRequest& request, const ProgressFunction& progress)
{
    return fileActionOutputs(perform(request, progress));
}

}
