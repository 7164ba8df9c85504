#pragma once

#include <filesystem>
#include <string>

namespace kivo {

// The family's shared folder: $XDG_DATA_HOME/<group identifier>, private (0700),
// holding "workflow.sqlite", "staging/", "inbox/" and "migration.lock".
struct SharedContainer {
    std::filesystem::path root;

    // Throws WorkflowError::containerUnavailable for an empty identifier or one
    // that cannot name a folder; the file system's error when a folder cannot be
    // made or is refused (a link, another owner, open to others).
    explicit SharedContainer(const std::string& groupIdentifier);
    static SharedContainer atRoot(std::filesystem::path root);

    std::filesystem::path databaseURL() const { return root / "workflow.sqlite"; }
    std::filesystem::path stagingURL() const { return root / "staging"; }
    std::filesystem::path inboxURL() const { return root / "inbox"; }

    // The folder the group identifier names, or empty when it names none.
    static std::filesystem::path groupFolder(const std::string& groupIdentifier);
    // $XDG_DATA_HOME/<name>/KivoWorkflow (not created).
    static std::filesystem::path privateFallback(const std::string& name);
    // Creates root (when missing), staging and inbox, each 0700.
    static void ensureFolders(const std::filesystem::path& root);

private:
    SharedContainer() = default;
};

struct WorkflowEnvironment {
    SharedContainer container;
    bool isShared = false;
    static WorkflowEnvironment resolve(const std::string& groupIdentifier, const std::filesystem::path& fallback);
};

}
