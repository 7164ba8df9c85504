#pragma once

#include "KivoCore/Jobs/FileOperation.h"

#include <cstddef>

namespace kivo {

// Item `index` of `count` as its share of a whole run's progress: the item's
// own fraction f is reported as (f + index) / count, and nothing is reported
// when the run has no progress function. It calls `whole` itself, not a
// copy, so it must not outlive it: it is made for the item's own call.
ProgressFunction mediaItemProgress(const ProgressFunction& whole, std::size_t index, std::size_t count);

}
