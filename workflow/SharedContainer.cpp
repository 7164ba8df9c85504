/*
 * Works out where the shared data lives on disk and makes its folders before they are used.
 * groupFolder and privateFallback build on the user's data home, and an empty path from
 * groupFolder is its sign that the identifier was refused. The constructor turns that refusal into
 * an error, while resolve turns it into the caller's fallback folder and reports which of the two
 * was taken.
 */
#include "workflow/SharedContainer.h"

#include "Platform/PrivateFolder.h"
#include "workflow/WorkflowError.h"

#include <cstdlib>

namespace kivo {

namespace {

std::filesystem::path dataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored, since it would depend on the working directory: "data" falls
    // through to HOME.
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/") / ".local/share";
}

}

std::filesystem::path SharedContainer::groupFolder(const std::string& groupIdentifier)
{
    // The identifier becomes one folder name: nothing that could step elsewhere.
    if (groupIdentifier.empty() || groupIdentifier == "." || groupIdentifier == ".."
        || groupIdentifier.find('/') != std::string::npos || groupIdentifier.find('\0') != std::string::npos)
        return {};
    return dataHome() / groupIdentifier;
}

std::filesystem::path SharedContainer::privateFallback(const std::string& name)
{
    return dataHome() / name / "KivoWorkflow";
}

void SharedContainer::ensureFolders(const std::filesystem::path& root)
{
    PrivateFolder::ensure(root);
    PrivateFolder::ensure(root / "staging");
    PrivateFolder::ensure(root / "inbox");
}

SharedContainer::SharedContainer(const std::string& groupIdentifier)
{
    auto folder = groupFolder(groupIdentifier);
    if (folder.empty())
        throw WorkflowError(WorkflowError::Case::containerUnavailable);
    ensureFolders(folder);
    root = folder;
}

SharedContainer SharedContainer::atRoot(std::filesystem::path root)
{
    SharedContainer container;
    container.root = std::move(root);
    return container;
}

WorkflowEnvironment WorkflowEnvironment::resolve(const std::string& groupIdentifier, const std::filesystem::path& fallback)
{
    auto folder = SharedContainer::groupFolder(groupIdentifier);
    bool shared = !folder.empty();
    // Only a refused identifier leads to the fallback; a group folder that cannot be made throws
    // from ensureFolders instead.
    auto root = shared ? folder : fallback;
    SharedContainer::ensureFolders(root);
    return { SharedContainer::atRoot(root), shared };
}

}
