#include "KivoVesk/VideoEdit/MoviePictureHalving.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kivo {

namespace {

// The filter that halves: weights 1, 3, 3, 1 over the four samples around each
// new one, each way (what the converter's bilinear filter weighs at exactly
// half), so that a halved picture converts to nearly the same pixels as the
// whole one scaled by the converter.
//
// One row of column sums: rows[0] + 3 rows[1] + 3 rows[2] + rows[3], in
// sums[1..width], with the edge samples repeated at sums[0] and sums[width + 1].
void halvingColumnSums(const std::uint8_t* const rows[4], int width, std::uint16_t* sums)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const auto weighed = [&](int part, __m128i r0, __m128i r1, __m128i r2, __m128i r3) {
        const auto widen = [&](__m128i bytes) { return part == 0 ? _mm_unpacklo_epi8(bytes, zero) : _mm_unpackhi_epi8(bytes, zero); };
        const __m128i inner = _mm_add_epi16(widen(r1), widen(r2));
        return _mm_add_epi16(_mm_add_epi16(widen(r0), widen(r3)), _mm_add_epi16(inner, _mm_slli_epi16(inner, 1)));
    };
    for (; x + 16 <= width; x += 16) {
        const auto load = [&](int row) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[row] + x)); };
        const __m128i r0 = load(0), r1 = load(1), r2 = load(2), r3 = load(3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 1 + x), weighed(0, r0, r1, r2, r3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 1 + x + 8), weighed(1, r0, r1, r2, r3));
    }
#endif
    for (; x < width; ++x)
        sums[1 + x] = static_cast<std::uint16_t>(rows[0][x] + 3 * (rows[1][x] + rows[2][x]) + rows[3][x]);
    sums[0] = sums[1];
    sums[width + 1] = sums[width];
}

// One row of the halved plane from its column sums: out[x] weighs sums 2x - 1
// to 2x + 2 (padded indices 2x to 2x + 3) by 1, 3, 3, 1, rounded.
void halvingRowFromSums(const std::uint16_t* sums, int halfWidth, std::uint8_t* out)
{
    int x = 0;
#if defined(__SSE2__)
    // Padded, the sums of each new sample are two pairs in step with the
    // vector's 32-bit lanes: (2x, 2x + 1) weighed 1, 3 and (2x + 2, 2x + 3)
    // weighed 3, 1, each pair multiplied and added in one instruction.
    const __m128i leading = _mm_set1_epi32(1 | (3 << 16));
    const __m128i trailing = _mm_set1_epi32(3 | (1 << 16));
    const __m128i rounding = _mm_set1_epi32(32);
    const auto four = [&](int at) {
        const __m128i first = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + at)), leading);
        const __m128i second = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + at + 2)), trailing);
        return _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(first, second), rounding), 6);
    };
    for (; x + 16 <= halfWidth; x += 16) {
        const __m128i low = _mm_packs_epi32(four(2 * x), four(2 * x + 8));
        const __m128i high = _mm_packs_epi32(four(2 * x + 16), four(2 * x + 24));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
    }
#endif
    for (; x < halfWidth; ++x)
        out[x] = static_cast<std::uint8_t>((sums[2 * x] + 3 * (sums[2 * x + 1] + sums[2 * x + 2]) + sums[2 * x + 3] + 32) >> 6);
}

// Halves a plane of `width` x `height` samples (`width` even) across, and down
// too unless `acrossOnly` (`height` even).
void halvePicturePlane(const std::uint8_t* source, int sourceStride, std::uint8_t* target, int targetStride, int width, int height, bool acrossOnly,
    std::vector<std::uint16_t>& sums)
{
    sums.resize(static_cast<std::size_t>(width) + 2);
    const int rows = acrossOnly ? height : height / 2;
    for (int y = 0; y < rows; ++y) {
        const auto row = [&](int at) { return source + static_cast<std::ptrdiff_t>(std::clamp(at, 0, height - 1)) * sourceStride; };
        const std::uint8_t* const weighed[4] = { row(acrossOnly ? y : 2 * y - 1), row(acrossOnly ? y : 2 * y), row(acrossOnly ? y : 2 * y + 1),
            row(acrossOnly ? y : 2 * y + 2) };
        halvingColumnSums(weighed, width, sums.data());
        halvingRowFromSums(sums.data(), width / 2, target + static_cast<std::ptrdiff_t>(y) * targetStride);
    }
}

bool halvingReads(int format)
{
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

}

MoviePictureHalving::~MoviePictureHalving()
{
    av_frame_free(&m_buffers[0]);
    av_frame_free(&m_buffers[1]);
}

const AVFrame& MoviePictureHalving::reduced(const AVFrame& picture, const QSize& target)
{
    // Halved to the very size asked for, the picture is only converted. Short
    // of it, it is halved only while the converter still scales it down at
    // least as much again itself: a converter scaling by less than two from a
    // halved picture would show it softer than the converter alone does.
    const auto halves = [&](const AVFrame& frame) {
        // Sides that halve evenly down to the colour planes, which stay in step with the brightness.
        if (!target.isValid() || !halvingReads(frame.format) || frame.width % 4 != 0 || frame.height % 4 != 0)
            return false;
        const QSize half(frame.width / 2, frame.height / 2);
        return half == target || (half.width() >= 2 * target.width() && half.height() >= 2 * target.height());
    };
    const AVFrame* now = &picture;
    for (int next = 0; halves(*now); next = 1 - next) {
        // The halving to the size asked for keeps the colour planes' rows
        // (4:2:2), as the converter keeps them when it makes packed pixels.
        const AVFrame* halved = halve(*now, m_buffers[next], QSize(now->width / 2, now->height / 2) == target);
        if (!halved)
            break;
        now = halved;
    }
    return *now;
}

const AVFrame* MoviePictureHalving::halve(const AVFrame& picture, AVFrame*& into, bool last)
{
    if (!picture.data[0] || !picture.data[1] || !picture.data[2])
        return nullptr;
    const bool fullRange = picture.format == AV_PIX_FMT_YUVJ420P;
    const int format = !last ? picture.format : fullRange ? AV_PIX_FMT_YUVJ422P : AV_PIX_FMT_YUV422P;
    const int width = picture.width / 2, height = picture.height / 2;
    if (!into || into->width != width || into->height != height || into->format != format) {
        av_frame_free(&into);
        into = av_frame_alloc();
        if (!into)
            return nullptr; // the converter scales the whole picture instead
        into->width = width;
        into->height = height;
        into->format = format;
        if (av_frame_get_buffer(into, 0) < 0) {
            av_frame_free(&into);
            return nullptr;
        }
    }
    halvePicturePlane(picture.data[0], picture.linesize[0], into->data[0], into->linesize[0], picture.width, picture.height, false, m_sums);
    for (int plane = 1; plane < 3; ++plane)
        halvePicturePlane(picture.data[plane], picture.linesize[plane], into->data[plane], into->linesize[plane], picture.width / 2,
            picture.height / 2, last, m_sums);
    // The converter reads the colours as the picture it stands for is tagged.
    into->colorspace = picture.colorspace;
    into->color_range = picture.color_range;
    into->color_primaries = picture.color_primaries;
    into->color_trc = picture.color_trc;
    into->chroma_location = picture.chroma_location;
    ++m_halvings;
    return into;
}

}
