#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace kivo {

class StageEntry;

// A hidden work folder "<prefix><UUID>" made inside the folder a job writes
// to, so that its result is moved into place on the same volume. It is locked
// (flock) for as long as this object lives, and noted in a StagingJournal, so
// that a killed job's folder is removed at the next start, or by the next job
// that makes a stage of the same prefix there; a stage still locked by a live
// job is never touched.
class StageFolder {
public:
    // Removes the parent's abandoned stages of this prefix, then makes a fresh
    // one. Throws std::filesystem::filesystem_error.
    StageFolder(const std::filesystem::path& parent, std::string_view prefix);
    // Removes the folder with everything in it (StaleStaging::removeTree).
    ~StageFolder();
    StageFolder(const StageFolder&) = delete;
    StageFolder& operator=(const StageFolder&) = delete;

    const std::filesystem::path& path() const;

private:
    std::unique_ptr<StageEntry> m_entry;
};

}
