/*
 * Hands every caller the same cache, bounded by total cost and entry count.
 */
#include "KivoVesk/VeskTextRasterCache.h"

namespace kivo {

BoundedImageCache& VeskTextRasterCache::shared()
{
    static BoundedImageCache cache(totalCostLimit, countLimit);
    return cache;
}

}
