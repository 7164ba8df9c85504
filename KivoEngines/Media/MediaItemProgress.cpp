/*
 * Maps one item's progress onto the whole run: half of index 1 among 4 gives 0.375.
 */
#include "KivoEngines/Media/MediaItemProgress.h"

namespace kivo {

ProgressFunction mediaItemProgress(const ProgressFunction& whole, std::size_t index, std::size_t count)
{
    return [&whole, index, count](double fraction) {
        if (whole)
            whole((fraction + static_cast<double>(index)) / static_cast<double>(count));
    };
}

}
