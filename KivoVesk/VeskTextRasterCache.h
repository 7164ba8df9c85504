#pragma once

#include "KivoVesk/BoundedImageCache.h"

// The process-wide store of rendered text lines (glyphs with their outline and
// shadow), shared by every render on every thread: a repaint or a second export
// of the same document draws each line's bitmap again instead of stroking and
// blurring its glyphs. A line's key names everything its pixels come from, so a
// line from the store is the line that would have been rendered.
namespace kivo::VeskTextRasterCache {

inline constexpr std::int64_t totalCostLimit = 33'554'432; // 32 MiB
inline constexpr std::size_t countLimit = 4096;

// Made once, on first use, from any thread.
BoundedImageCache& shared();

}
