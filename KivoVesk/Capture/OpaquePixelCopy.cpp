#include "KivoVesk/Capture/OpaquePixelCopy.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kivo {

// Wide stores: the build's optimisation level does not vectorise the per-pixel
// loop, which made this copy four times as slow as a memcpy.
void copyOpaquePixels(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels)
{
    std::size_t done = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    for (; done + 4 <= pixels; done += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done * 4), _mm_or_si128(four, alpha));
    }
#endif
    for (; done < pixels; ++done) {
        std::uint32_t pixel;
        std::memcpy(&pixel, in + done * 4, 4);
        pixel |= 0xff000000u;
        std::memcpy(out + done * 4, &pixel, 4);
    }
}

void copyOpaqueSwappedPixels(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels)
{
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = in + i * 4;
        std::uint8_t* q = out + i * 4;
        q[0] = p[2];
        q[1] = p[1];
        q[2] = p[0];
        q[3] = 0xff;
    }
}

}
