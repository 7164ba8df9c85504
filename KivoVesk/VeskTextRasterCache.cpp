#include "KivoVesk/VeskTextRasterCache.h"

namespace kivo {

VeskTextRasterCache& VeskTextRasterCache::shared()
{
    static VeskTextRasterCache cache;
    return cache;
}

VeskTextRasterCache::VeskTextRasterCache(std::int64_t totalCostLimit, std::size_t countLimit)
    : BoundedImageCache(totalCostLimit, countLimit)
{
}

}
