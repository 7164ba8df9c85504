#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kivo {

class WorkflowStore;
class WorkflowSleeper;

// Keeps `file_uses` rows for a set of paths while this object lives, so the
// store's clean-up counts those paths as in use: the rows are written when it
// is made, renewed every 15 seconds beside the caller's work, and deleted when
// it goes. A renewal that fails (the rows were swept, the store failed) stops
// renewing without a word; the rows then age out after 60 seconds.
class ArtifactLease {
public:
    // Throws the store's error when the rows cannot be written; nothing is left then.
    ArtifactLease(std::shared_ptr<WorkflowStore> store, std::vector<std::string> paths);
    ArtifactLease(std::shared_ptr<WorkflowStore> store, std::vector<std::string> paths, WorkflowSleeper& sleeper);
    // Stops the renewal, then deletes the rows, ignoring a failure.
    ~ArtifactLease();
    ArtifactLease(const ArtifactLease&) = delete;
    ArtifactLease& operator=(const ArtifactLease&) = delete;

    const std::string& owner() const { return m_owner; }
    const std::vector<std::string>& paths() const { return m_paths; }

private:
    struct Renewal;
    std::shared_ptr<WorkflowStore> m_store;
    std::vector<std::string> m_paths;
    std::string m_owner; // "artifacts." and an upper-case UUID
    std::unique_ptr<Renewal> m_renewal;
};

}
