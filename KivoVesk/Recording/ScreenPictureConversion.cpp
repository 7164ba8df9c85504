/*
 * Turns BGRA rows into NV12 by walking the picture in pairs of rows, since two luma rows share one
 * chroma row. For each pair a row function chosen at compile time converts as much of the left
 * part as it can and returns the x it reached, and the plain block loop finishes the rest. Both
 * paths use the same integer weights, offsets and shifts, so a change to one must be made in the
 * other to keep their bytes equal. No state is kept between calls; the caller owns all the
 * buffers.
 */
#include "KivoVesk/Recording/ScreenPictureConversion.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kivo {

namespace {

// BT.709 from full-range RGB to video-range YCbCr, scaled by 2^15 and rounded
// so that each chroma row sums to zero (grey stays exactly 128).
constexpr int screenNv12YR = 5983, screenNv12YG = 20127, screenNv12YB = 2032;
constexpr int screenNv12CbR = -3298, screenNv12CbG = -11094, screenNv12CbB = 14392;
constexpr int screenNv12CrR = 14392, screenNv12CrG = -13073, screenNv12CrB = -1319;
// The video-range black level 16 plus one half, so that the shift by 15 rounds to nearest. The
// weights sum to 28142, so black gives 16 and white (28142 * 255 + 540672) >> 15 = 235; the
// narrowing to a byte never wraps.
constexpr int screenNv12LumaOffset = (16 << 15) + (1 << 14);
// Chroma is taken from the sum of four pixels: two more bits to drop.
constexpr int screenNv12ChromaOffset = (128 << 17) + (1 << 16);

inline std::uint8_t screenNv12Luma(const std::uint8_t* p)
{
    return static_cast<std::uint8_t>((screenNv12YR * p[2] + screenNv12YG * p[1] + screenNv12YB * p[0] + screenNv12LumaOffset) >> 15);
}

// Luma of pixels x and x + 1 (when inside) of one or two rows, and the chroma
// pair of their block; x + 1 and the second row repeat the last ones at an edge.
void screenNv12PlainBlock(const std::uint8_t* row0, const std::uint8_t* row1, bool secondRow, int x, int width, std::uint8_t* luma0,
    std::uint8_t* luma1, std::uint8_t* chroma)
{
    // In the last column of an odd width this is x itself: with width 7 and x = 6, pixel 6 enters
    // the chroma sum twice, which keeps the divisor at four.
    const int right = std::min(x + 1, width - 1);
    const std::uint8_t* pixels[4] = { row0 + 4 * x, row0 + 4 * right, row1 + 4 * x, row1 + 4 * right };
    luma0[x] = screenNv12Luma(pixels[0]);
    if (right != x)
        luma0[right] = screenNv12Luma(pixels[1]);
    // Without a second row luma1 is null and row1 is row0 again, so only the chroma sum may use
    // it.
    if (secondRow) {
        luma1[x] = screenNv12Luma(pixels[2]);
        if (right != x)
            luma1[right] = screenNv12Luma(pixels[3]);
    }
    int b = 0, g = 0, r = 0;
    for (const std::uint8_t* p : pixels) {
        b += p[0];
        g += p[1];
        r += p[2];
    }
    // The sums reach 4 * 255 = 1020. A pure blue block gives Cb (14392 * 1020 + 16842752) >> 17 =
    // 240, the top of the range; its opposite, yellow, gives 16.
    chroma[x] = static_cast<std::uint8_t>((screenNv12CbR * r + screenNv12CbG * g + screenNv12CbB * b + screenNv12ChromaOffset) >> 17);
    // Written for a lone last column too, so a chroma row needs its width rounded up to even: 8
    // bytes for 7 pixels.
    chroma[x + 1] = static_cast<std::uint8_t>((screenNv12CrR * r + screenNv12CrG * g + screenNv12CrB * b + screenNv12ChromaOffset) >> 17);
}

void screenNv12PlainRows(const std::uint8_t* row0, const std::uint8_t* row1, bool secondRow, int from, int width, std::uint8_t* luma0,
    std::uint8_t* luma1, std::uint8_t* chroma)
{
    // Blocks start at even x, so `from` must be even or the chroma pairs would shift against their
    // pixels.
    for (int x = from; x < width; x += 2)
        screenNv12PlainBlock(row0, row1, secondRow, x, width, luma0, luma1, chroma);
}

#if defined(__SSE2__)
// Four int32 sums of the two halves of each pixel's multiply-add: [a0+a1, a2+a3, b0+b1, b2+b3].
inline __m128i screenNv12PairSums(__m128i a, __m128i b)
{
    // The casts only relabel the bits: the float shuffle can pick lanes from two registers, the
    // even ones and then the odd ones, whose sum is the horizontal add SSE2 lacks.
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
        _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
}

inline void screenNv12StoreFour(std::uint8_t* to, __m128i values)
{
    // Narrows 32 to 16 to 8 bits with saturation; only the low four bytes matter.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(values, values), values);
    const int word = _mm_cvtsi128_si32(bytes);
    // Writes exactly four bytes at an address of any alignment, so the last step does not run past
    // the row.
    std::memcpy(to, &word, 4);
}

inline __m128i screenNv12LumaFour(__m128i low, __m128i high, __m128i coefficients, __m128i offset)
{
    const __m128i sums = screenNv12PairSums(_mm_madd_epi16(low, coefficients), _mm_madd_epi16(high, coefficients));
    return _mm_srai_epi32(_mm_add_epi32(sums, offset), 15);
}

// Four pixels a step while a whole step fits; returns where the plain loop goes on.
int screenNv12VectorRows(const std::uint8_t* row0, const std::uint8_t* row1, bool secondRow, int width, std::uint8_t* luma0,
    std::uint8_t* luma1, std::uint8_t* chroma)
{
    const __m128i zero = _mm_setzero_si128();
    // Weights follow the blue, green, red, alpha byte order; the zero drops alpha. Each weight
    // must fit a signed 16-bit lane for the multiply-add.
    const __m128i lumaCoefficients = _mm_setr_epi16(screenNv12YB, screenNv12YG, screenNv12YR, 0, screenNv12YB, screenNv12YG, screenNv12YR, 0);
    const __m128i cbCoefficients
        = _mm_setr_epi16(screenNv12CbB, screenNv12CbG, screenNv12CbR, 0, screenNv12CbB, screenNv12CbG, screenNv12CbR, 0);
    const __m128i crCoefficients
        = _mm_setr_epi16(screenNv12CrB, screenNv12CrG, screenNv12CrR, 0, screenNv12CrB, screenNv12CrG, screenNv12CrR, 0);
    const __m128i lumaOffset = _mm_set1_epi32(screenNv12LumaOffset);
    const __m128i chromaOffset = _mm_set1_epi32(screenNv12ChromaOffset);
    int x = 0;
    // A step reads 16 bytes from each row, hence the whole-step condition. Width 7 converts pixels
    // 0 to 3 and returns 4, a multiple of four and so a valid block start for the plain loop.
    for (; x + 4 <= width; x += 4) {
        const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + 4 * x));
        const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + 4 * x));
        const __m128i topLow = _mm_unpacklo_epi8(top, zero), topHigh = _mm_unpackhi_epi8(top, zero);
        const __m128i bottomLow = _mm_unpacklo_epi8(bottom, zero), bottomHigh = _mm_unpackhi_epi8(bottom, zero);
        screenNv12StoreFour(luma0 + x, screenNv12LumaFour(topLow, topHigh, lumaCoefficients, lumaOffset));
        if (secondRow)
            screenNv12StoreFour(luma1 + x, screenNv12LumaFour(bottomLow, bottomHigh, lumaCoefficients, lumaOffset));
        // Each block's four pixels summed per channel: [left block, right block].
        const __m128i columnsLow = _mm_add_epi16(topLow, bottomLow), columnsHigh = _mm_add_epi16(topHigh, bottomHigh);
        // Pairs pixels 0 and 2 with 1 and 3, giving 0 + 1 and 2 + 3. Sums of at most 1020 fit 16
        // bits.
        const __m128i blocks = _mm_add_epi16(_mm_unpacklo_epi64(columnsLow, columnsHigh), _mm_unpackhi_epi64(columnsLow, columnsHigh));
        // [Cb left, Cb right, Cr left, Cr right], reordered to NV12's Cb Cr Cb Cr.
        const __m128i sums = screenNv12PairSums(_mm_madd_epi16(blocks, cbCoefficients), _mm_madd_epi16(blocks, crCoefficients));
        const __m128i interleaved = _mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 1, 2, 0));
        screenNv12StoreFour(chroma + x, _mm_srai_epi32(_mm_add_epi32(interleaved, chromaOffset), 17));
    }
    return x;
}
#endif

// `rows` must finish luma and chroma for every pixel before the even x it returns; 0 leaves the
// whole pair to the plain loop.
template <typename Rows>
void screenNv12Convert(const std::uint8_t* bgra, int bgraStride, int width, int height, const VideoPicturePlanes& out, Rows rows)
{
    for (int y = 0; y < height; y += 2) {
        const bool secondRow = y + 1 < height;
        // Widened before multiplying, so that the offset into a large picture does not overflow
        // int.
        const std::uint8_t* row0 = bgra + static_cast<std::ptrdiff_t>(y) * bgraStride;
        // At an odd height the last row stands in for the missing one: with height 5, y = 4 reads
        // row 4 twice and fills chroma row 2.
        const std::uint8_t* row1 = secondRow ? row0 + bgraStride : row0;
        std::uint8_t* luma0 = out.luma + static_cast<std::ptrdiff_t>(y) * out.lumaStride;
        std::uint8_t* luma1 = secondRow ? luma0 + out.lumaStride : nullptr;
        std::uint8_t* chroma = out.cb + static_cast<std::ptrdiff_t>(y / 2) * out.chromaStride;
        const int from = rows(row0, row1, secondRow, width, luma0, luma1, chroma);
        screenNv12PlainRows(row0, row1, secondRow, from, width, luma0, luma1, chroma);
    }
}

}

void convertScreenPictureToNv12(const std::uint8_t* bgra, int bgraStride, int width, int height, const VideoPicturePlanes& out)
{
#if defined(__SSE2__)
    screenNv12Convert(bgra, bgraStride, width, height, out, screenNv12VectorRows);
#else
    convertScreenPictureToNv12Plain(bgra, bgraStride, width, height, out);
#endif
}

void convertScreenPictureToNv12Plain(const std::uint8_t* bgra, int bgraStride, int width, int height, const VideoPicturePlanes& out)
{
    screenNv12Convert(bgra, bgraStride, width, height, out,
        [](const std::uint8_t*, const std::uint8_t*, bool, int, std::uint8_t*, std::uint8_t*, std::uint8_t*) { return 0; });
}

}
