#pragma once

#include "Platform/StaleStaging.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace kivo {

class StagingJournal;

// A writer's hidden entry "<prefix><UUID>" (a folder or a file) in the folder
// it writes to, made once that folder's abandoned entries of the same prefix
// are swept, and for as long as this object lives locked (flock) and noted in
// a StagingJournal: a killed writer's entry goes at the next start, or with
// the next writer of that prefix there, and a live writer's is never touched.
// What the entry holds, and moving or removing it, is its owner's.
class StageEntry {
public:
    // Throws std::filesystem::filesystem_error.
    StageEntry(const std::filesystem::path& folder, std::string_view prefix, StaleStaging::Kind kind);
    // Releases the lock, then the journal's note: the owner has placed or
    // removed the entry by then.
    ~StageEntry();
    StageEntry(const StageEntry&) = delete;
    StageEntry& operator=(const StageEntry&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The entry open for reading (a folder) or writing (a file).
    int fd() const { return m_fd; }

private:
    std::unique_ptr<StagingJournal> m_journal;
    std::filesystem::path m_path;
    int m_fd = -1;
};

}
