#pragma once

#include <filesystem>
#include <string_view>

namespace kivo {

enum class ReplaceMode {
    replace,   // an existing file at the target is replaced whole
    noReplace, // an existing file at the target makes the call fail, untouched
};

struct AtomicWriteOptions {
    ReplaceMode replace = ReplaceMode::replace;
    std::filesystem::perms permissions = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
};

// Writes bytes to a staging file in the target's folder, flushes it to disk, then
// renames it into place. On any failure the staging file is removed and the old
// file stays whole. Throws std::filesystem::filesystem_error (EEXIST for noReplace).
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, const AtomicWriteOptions& options = {});

// Moves a file or folder without ever replacing what is at the target
// (renameat2 with RENAME_NOREPLACE). Across file systems a file is copied to a
// staging file and linked into place; a folder is copied whole into a staging
// folder that is renamed into place, and the original removed only then.
void moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Swaps two existing paths in one step (RENAME_EXCHANGE).
void exchangePaths(const std::filesystem::path& first, const std::filesystem::path& second);

// Makes a staging path beside target that no other file has: "<dir>/.<name>.XXXXXX".
// The file is created (empty, mode 0600) so the name stays ours.
std::filesystem::path makeStagingFile(const std::filesystem::path& target);

}
