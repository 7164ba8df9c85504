#pragma once

#include "Platform/Clock.h"

#include <QtCore/QTimeZone>

#include <filesystem>
#include <functional>
#include <string>

namespace kivo {

// Names of recordings saved without asking: "Kivo Vesk Recording 2026-03-14 at
// 09.26.53.mp4", and when that is taken in the folder the same stem with " (2)",
// " (3)"... before the extension, the first free one, with no upper bound. A
// recording moved where recordings go under its own name takes the same rule.
namespace RecordingQuickSaveName {

// The plain name for `date` in `timeZone` (no collision counter).
std::string make(Clock::WallTime date, const QTimeZone& timeZone);
// The name with its counter: 1 gives the plain name, 2 and up " (n)" before
// its extension.
std::string numbered(const std::string& plainName, int number);
// The first destination in `folder` for which `exists` answers false; without
// `exists`, the first at which nothing lies (not even a broken link).
std::filesystem::path firstFree(const std::filesystem::path& folder, const std::string& plainName,
    const std::function<bool(const std::filesystem::path&)>& exists = {});

}

}
