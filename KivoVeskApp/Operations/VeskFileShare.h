#pragma once

#include "KivoActions/Upload/ShareAction.h"
#include "KivoVeskApp/Editor/VeskShareTargets.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace kivo {

class ProcessLauncher;

// The share action's host on this desktop: the editor's share menu for the
// selected files ("Email..." and the applications that open their types).
// The chosen target is started with the files and the action's message names
// it; dismissing the menu cancels the job. A desktop hands files to an
// application, so the link options (lifetime, viewers) ask nothing of it.
struct VeskFileShare {
    using Targets = std::function<std::vector<VeskFilesShareTarget>(const std::vector<std::filesystem::path>&)>;
    // Main thread: the index of the chosen target, none when dismissed.
    using Choose = std::function<std::optional<std::size_t>(const std::vector<VeskFilesShareTarget>&)>;

    static ShareAction::Start start(ProcessLauncher& launcher, Targets targets, Choose choose);
    // The share menu at the pointer.
    static Choose menuAtPointer();
    // One day, one viewer, the location kept, no approval: valid options the
    // action checks and hands on.
    static ShareOptions defaultOptions();
    // "Shared with %@".
    static std::string message(const QString& targetTitle);
};

}
