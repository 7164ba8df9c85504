#pragma once

#include <cstdint>

namespace kivo {

// The largest bitmap any decoder or encoder of ours will allocate. Decoders
// check a file's declared size against it before allocating anything, so a
// small file that claims a huge raster (a decompression bomb) costs nothing.
struct ImagePixelBudget {
    static constexpr std::int64_t maxSide = 65536;
    static constexpr std::int64_t maxPixels = std::int64_t(1) << 28;

    static constexpr bool allows(std::int64_t width, std::int64_t height)
    {
        return width >= 1 && height >= 1 && width <= maxSide && height <= maxSide
            && width * height <= maxPixels;
    }
};

}
