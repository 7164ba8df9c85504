#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace kivo {

// Writers stage their work in a hidden entry beside its destination, named
// "<prefix><UUID>" and locked (flock) for as long as the writer lives. A
// writer that is killed leaves its stage behind; the next writer into the same
// folder removes such leftovers: only entries of exactly that name pattern
// and of the writer's kind (folders or regular files, never links), owned by
// us, last changed before this write began, and not locked by a writer still
// at work.
namespace StaleStaging {

enum class Kind { folder, file };

// The prefix followed by a canonical upper-case UUID, and nothing else.
bool isStagingName(std::string_view prefix, std::string_view name);

// Any writer's stage: a hidden name ending in "-" and a canonical upper-case
// UUID, whatever the prefix before it.
bool isAnyStagingName(std::string_view name);

// "<prefix><a fresh upper-case UUID>".
std::string freshName(std::string_view prefix);

// A fresh stage of `kind` made in `folder`, open (a folder for reading, a
// file for writing) and locked, readable by its owner only. Throws
// std::filesystem::filesystem_error.
struct LockedStage {
    std::filesystem::path path;
    int fd = -1;
};
LockedStage createLocked(const std::filesystem::path& folder, std::string_view prefix, Kind kind);

// Removes the abandoned stages of `folder`; errors are ignored (a leftover
// that cannot go now goes another time).
void removeAbandoned(const std::filesystem::path& folder, std::string_view prefix, Kind kind, const timespec& writeBegan);

// Removes a tree we wrote, also one whose folders deny their owner (an
// archive's modes): such folders are opened to the owner first. Links are
// removed, never followed. Failures are ignored.
void removeTree(const std::filesystem::path& root);

}

}
