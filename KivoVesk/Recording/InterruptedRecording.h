#pragma once

#include <filesystem>
#include <vector>

namespace kivo {

// Movies a recorder left in its folder when its app ended without finishing
// them (killed, crashed, the session ended) or without handing them on: the
// fragments a killed recording wrote, up to its last whole one, or a finished
// movie that no review window delivered.
namespace InterruptedRecording {

// The MP4 files directly in `folder` that no recorder claims (none writes
// them) and that hold at least one picture, in name order.
std::vector<std::filesystem::path> find(const std::filesystem::path& folder);

// Makes a movie that is still a recorder's fragments a regular MP4 with its
// index at the front, in place (staged, then renamed over it): what lies past
// its last whole fragment is left out. A finished movie is left as it is.
// Throws MediaFileError; the movie is untouched then.
void finish(const std::filesystem::path& movie);

}

}
