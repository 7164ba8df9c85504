#pragma once

#include "KivoVesk/BoundedImageCache.h"

namespace kivo {

// The process-wide store of recent redaction mosaics, shared by every render on
// every thread, so repainting the canvas or exporting again does not pixelate the
// same area twice.
class RedactionTileCache : public BoundedImageCache {
public:
    static constexpr std::int64_t defaultTotalCostLimit = 67'108'864; // 64 MiB
    static constexpr std::size_t defaultCountLimit = 32;

    // Made once, on first use, from any thread.
    static RedactionTileCache& shared();

    RedactionTileCache(std::int64_t totalCostLimit = defaultTotalCostLimit, std::size_t countLimit = defaultCountLimit);
};

}
