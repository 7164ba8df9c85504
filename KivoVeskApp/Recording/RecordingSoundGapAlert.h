#pragma once

#include "KivoVesk/Recording/RecordingSoundGap.h"

#include <filesystem>
#include <vector>

namespace kivo {

// Tells the user, after a recording, where its movie has no sound because the
// sound server went away: a warning that names the movie, not modal and over
// the review window that opened just before it, so the movie can be played
// while the user reads it.
namespace RecordingSoundGapAlert {

void show(const std::filesystem::path& movie, const std::vector<RecordingSoundGap>& gaps);

}

}
