#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace kivo {

class StageEntry;

// Encoded image bytes on their way into a file: the one staging file every
// image write goes through, a hidden ".kivo-image-staging-<UUID>" beside the
// target, locked (flock) and journalled (StageEntry) for as long as its
// writer lives.
//
// A writer that is killed leaves its staging file behind, a whole or partial
// image. The next start, or the next write into the same folder, removes such
// leftovers: only files of exactly this name pattern, regular files owned by
// us, last changed before this write began, and not locked by a writer still
// at work.
//
// Failures throw FileWriteError naming the target, never the staging file.
class ImageFileStage {
public:
    static constexpr std::string_view namePrefix = ".kivo-image-staging-";

    // Removes the stale stages of the target's folder, then writes `bytes` to a
    // fresh stage there with `permissions` and flushes it to disk.
    ImageFileStage(const std::filesystem::path& target, std::string_view bytes, std::filesystem::perms permissions);
    // Removes the stage unless it was placed.
    ~ImageFileStage();
    ImageFileStage(const ImageFileStage&) = delete;
    ImageFileStage& operator=(const ImageFileStage&) = delete;

    // Renames the stage over the target given at construction.
    void replaceTarget();
    // Places the stage at `path` (in the target's folder) without replacing
    // anything there: false, with the stage kept, when the name is taken.
    bool placeWithoutReplacing(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return m_path; }

    // The prefix followed by a canonical upper-case UUID, and nothing else.
    static bool isStagingName(std::string_view name);

private:
    std::filesystem::path m_target;
    std::unique_ptr<StageEntry> m_stage;
    std::filesystem::path m_path;
    bool m_placed = false;
};

// Writes encoded image bytes to `target` through a stage beside it, so a
// failure leaves any old file whole and no partial file behind. A new file
// gets mode 0644; a replaced file keeps its mode. Throws FileWriteError.
void writeImageFileAtomically(const std::filesystem::path& target, std::string_view bytes);

}
