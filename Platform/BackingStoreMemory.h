#pragma once

#include <cstddef>
#include <span>

class QBackingStore;
class QSize;

namespace kivo::BackingStoreMemory {

// Sizes a window's backing store as the window's first paint will ask (its
// size in logical pixels), so that the paint keeps this store, and returns
// the memory of its pixels: a window readies its store this way before it is
// shown and faults the pages in ahead of that paint. Empty when the store
// draws into no image of this process (a platform drawing elsewhere).
std::span<std::byte> sizedFor(QBackingStore& store, const QSize& size);

}
