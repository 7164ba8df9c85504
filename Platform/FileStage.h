#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace kivo {

class StageEntry;

// A file on its way to `target`: written in a hidden "<prefix><UUID>" beside
// it, locked and journalled (StageEntry) for as long as this object lives, so
// that a killed writer's partial file goes at the next start, or with the next
// writer of that prefix into the folder. The stage is removed when this object
// goes unless it was placed: a failure or a cancel leaves nothing behind.
class FileStage {
public:
    // Sweeps the folder's abandoned stages of this prefix, then makes a fresh
    // empty stage, readable by its owner only. Throws
    // std::filesystem::filesystem_error.
    FileStage(const std::filesystem::path& target, std::string_view prefix);
    ~FileStage();
    FileStage(const FileStage&) = delete;
    FileStage& operator=(const FileStage&) = delete;

    const std::filesystem::path& path() const;

    // Fills the fresh stage with the bytes of `source` (its mode too), flushed
    // to disk. Throws std::filesystem::filesystem_error with the errno of the
    // step that failed: a full disk is said as such.
    void copyFrom(const std::filesystem::path& source);

    // Renames the stage over the target. Throws std::filesystem::filesystem_error.
    void replaceTarget();
    // Places the stage at the target without replacing what is there (EEXIST
    // when the name is taken). Throws std::filesystem::filesystem_error.
    void placeWithoutReplacing();

private:
    std::filesystem::path m_target;
    std::unique_ptr<StageEntry> m_entry;
    bool m_placed = false;
};

}
