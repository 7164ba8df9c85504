#pragma once

#include <optional>
#include <string>

namespace kivo {

// What the user is told of a movie cut short (copied or downloaded in part),
// naming the file, in the app's language: a file that keeps an index of its
// samples (MP4) ends before the pictures and sound its index names; one that
// keeps none (Matroska, WebM, MPEG-TS) is cut short, its last pictures and
// sound missing. `playableSeconds`, where given, is how much can be played.
std::string movieCutSentence(const std::string& fileName, bool keepsSampleIndex, const std::optional<std::string>& playableSeconds = std::nullopt);

}
