#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace kivo {

class StageEntry;

// The folder a document package is written in before it takes its place: a
// hidden ".vesk-staging-<UUID>" beside the destination, locked (flock) and
// journalled (StageEntry) for as long as its writer lives.
//
// A writer that is killed leaves its staging folder behind, a full copy of a
// capture. The next start, or the next write into the same folder, removes
// such leftovers: only folders of exactly this name pattern, owned by us, not
// links, last changed before this write began, and not locked by a writer
// still at work.
class VeskPackageStaging {
public:
    static constexpr std::string_view namePrefix = ".vesk-staging-";

    // Removes the stale staging folders of `parent`, then creates and locks a
    // fresh one there. Throws std::filesystem::filesystem_error.
    explicit VeskPackageStaging(const std::filesystem::path& parent);
    // Releases the lock; the folder itself is the writer's to move or remove.
    ~VeskPackageStaging();
    VeskPackageStaging(const VeskPackageStaging&) = delete;
    VeskPackageStaging& operator=(const VeskPackageStaging&) = delete;

    const std::filesystem::path& path() const;

    // The prefix followed by a canonical upper-case UUID, and nothing else.
    static bool isStagingName(std::string_view name);

private:
    std::unique_ptr<StageEntry> m_stage;
};

}
