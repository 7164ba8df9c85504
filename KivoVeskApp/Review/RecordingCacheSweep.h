#pragma once

#include "Platform/Clock.h"

#include <filesystem>

namespace kivo {

// The launch sweep of recordings a previous run left behind: MP4 files in the
// recordings cache folder and its "Edits" folder (rendered edits) whose last
// change lies more than an hour before `now` (in the recordings folder itself,
// not one that holds a picture: a recording the start could not recover), and,
// of any age, a recording that no live recorder writes and that holds no
// picture (its app was killed before the first one was written). Only regular files directly in
// those two folders whose extension reads "mp4" in any case are removed; links,
// folders, deeper files and files dated in the future stay. Every error is
// swallowed: a folder that cannot be listed, an entry that cannot be read or
// removed is passed over.
namespace RecordingCacheSweep {

inline constexpr auto maximumAge = std::chrono::seconds(3600);

void pruneMovies(const std::filesystem::path& recordingsFolder, Clock::WallTime now);

}

}
