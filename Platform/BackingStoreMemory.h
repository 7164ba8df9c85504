#pragma once

#include <cstddef>
#include <span>

class QBackingStore;
class QSize;

namespace kivo::BackingStoreMemory {

// Sizes a window's backing store as the window's first paint will ask (its
// size in logical pixels), so that the paint keeps this store, and returns
// the memory of its pixels: a window readies its store this way before it is
// shown and faults the pages in ahead of that paint. Empty, the store left as
// it was, off X11 (where no platform promises a store outside a paint) and
// when the store draws into no image of this process.
std::span<std::byte> sizedFor(QBackingStore& store, const QSize& size);

}
