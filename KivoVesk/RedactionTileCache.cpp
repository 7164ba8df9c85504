#include "KivoVesk/RedactionTileCache.h"

namespace kivo {

RedactionTileCache& RedactionTileCache::shared()
{
    // A function-local static is initialised exactly once, thread-safely.
    static RedactionTileCache cache;
    return cache;
}

RedactionTileCache::RedactionTileCache(std::int64_t totalCostLimit, std::size_t countLimit)
    : BoundedImageCache(totalCostLimit, countLimit)
{
}

}
