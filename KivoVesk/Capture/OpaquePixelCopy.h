#pragma once

#include <cstddef>
#include <cstdint>

namespace kivo {

// Copies 32-bit pixels whose fourth byte is no alpha (an X depth-24 screen, a
// screen stream's BGRx) as opaque ones, in the same byte order.
void copyOpaquePixels(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels);

// The same for pixels in R, G, B, x byte order, written in B, G, R, A order
// (QImage's 32-bit ARGB on a little-endian machine).
void copyOpaqueSwappedPixels(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels);

}
