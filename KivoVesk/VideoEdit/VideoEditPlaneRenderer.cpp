/*
 * Applies crop and blur directly to 8-bit luma and chroma planes. The kept part is first copied
 * row by row into the target, then each active region is blurred from the source frame over that
 * copy. Since the frame is still read after the target has been written, the two must not share
 * memory. Callers need fits() to hold for the same crop and size before they call render, as it
 * relies on even positions and sizes.
 */
#include "KivoVesk/VideoEdit/VideoEditPlaneRenderer.h"

#include "KivoVesk/VideoEdit/VideoEditFrameRenderer.h"

#include <cstring>

#include <emmintrin.h>

namespace kivo {

namespace {

std::uint8_t* at(std::uint8_t* plane, int stride, int step, int x, int y)
{
    // Widened before multiplying, so offsets in large planes don't overflow an int. The step is
    // the distance in bytes between neighbouring values.
    return plane + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * step;
}

// One row of Cb and one of Cr into a row of interleaved pairs (NV12).
void interleave(const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* out, int count)
{
    int x = 0;
    // Each pass turns 16 values of both planes into 32 bytes, the low halves first; the loop below
    // takes the rest. A count of 20 makes one pass and four single steps.
    for (; x + 16 <= count; x += 16) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(u, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16), _mm_unpackhi_epi8(u, v));
    }
    for (; x < count; ++x) {
        out[2 * x] = cb[x];
        out[2 * x + 1] = cr[x];
    }
}

// The values of a frame's chroma block row into the target's, however the target lays them out.
void copyChromaRow(const std::uint8_t* cb, const std::uint8_t* cr, const VideoPicturePlanes& target, int y, int count)
{
    std::uint8_t* outCb = at(target.cb, target.chromaStride, target.chromaStep, 0, y);
    std::uint8_t* outCr = at(target.cr, target.chromaStride, target.chromaStep, 0, y);
    if (target.chromaStep == 1) {
        std::memcpy(outCb, cb, static_cast<std::size_t>(count));
        std::memcpy(outCr, cr, static_cast<std::size_t>(count));
    } else if (target.chromaStep == 2 && outCr == outCb + 1) {
        interleave(cb, cr, outCb, count);
    } else {
        for (int x = 0; x < count; ++x) {
            outCb[x * target.chromaStep] = cb[x];
            outCr[x * target.chromaStep] = cr[x];
        }
    }
}

}

bool VideoEditPlaneRenderer::fits(QSize frame, const QRectF& crop, QSize renderSize)
{
    const QRect pixels = VideoEditFrameRenderer::pixelRect(crop, frame);
    // An odd crop loses its last column or row: 641x361 from an even corner fits 640x360, but not
    // 638x360, which would need scaling.
    const int extraColumns = pixels.width() - renderSize.width(), extraRows = pixels.height() - renderSize.height();
    return pixels.x() % 2 == 0 && pixels.y() % 2 == 0 && renderSize.width() % 2 == 0 && renderSize.height() % 2 == 0 && renderSize.width() > 0
        && renderSize.height() > 0 && (extraColumns == 0 || extraColumns == 1) && (extraRows == 0 || extraRows == 1);
}

void VideoEditPlaneRenderer::render(const VideoPicturePlanes& frame, const std::vector<VideoBlurRegion>& activeBlurs, const QRectF& crop,
    const VideoPicturePlanes& target)
{
    const QSize frameSize(frame.width, frame.height);
    // Takes the corner from the crop but the size from the target, which drops the odd last column
    // or row. With an even corner and size, the halved chroma positions below are exact.
    const QRect kept(VideoEditFrameRenderer::pixelRect(crop, frameSize).topLeft(), QSize(target.width, target.height));
    const int cropX = kept.x(), cropY = kept.y();
    for (int y = 0; y < target.height; ++y)
        std::memcpy(at(target.luma, target.lumaStride, 1, 0, y), at(frame.luma, frame.lumaStride, 1, cropX, cropY + y),
            static_cast<std::size_t>(target.width));
    // The frame's chroma is read with a step of 1, so its Cb and Cr must be separate planes; only
    // the target may interleave them.
    for (int y = 0; y < target.height / 2; ++y)
        copyChromaRow(at(frame.cb, frame.chromaStride, 1, cropX / 2, cropY / 2 + y), at(frame.cr, frame.chromaStride, 1, cropX / 2, cropY / 2 + y),
            target, y, target.width / 2);

    // Each region from the unblurred frame, over whole chroma blocks (a region
    // that starts or ends inside a block takes in the rest of the block), and
    // only where the crop keeps it; the margin is still read from the whole frame.
    const double radius = VideoEditFrameRenderer::blurRadius(frameSize);
    // Rounded up, since an odd frame's last column or row still has a chroma value.
    const QSize chromaSize((frame.width + 1) / 2, (frame.height + 1) / 2);
    for (const auto& region : activeBlurs) {
        if (region.rect.width() <= 0 || region.rect.height() <= 0)
            continue;
        const QRect pixels = VideoEditFrameRenderer::pixelRect(region.rect, frameSize);
        // QRect's right and bottom are inclusive, so clearing the low bit of the first and setting
        // that of the last gives whole blocks: columns 5 to 10 become 4 to 11, four blocks. Both
        // rectangles being even, so is their intersection.
        const QRect blocks = QRect(QPoint(pixels.left() & ~1, pixels.top() & ~1), QPoint(pixels.right() | 1, pixels.bottom() | 1)).intersected(kept);
        if (blocks.isEmpty())
            continue;
        const int x = blocks.x() - cropX, y = blocks.y() - cropY;
        m_blur.blurPatch(frame.luma, frame.lumaStride, frameSize, blocks, radius, at(target.luma, target.lumaStride, 1, x, y), target.lumaStride, 1);
        // Exact halves, so the blurred chroma covers the same area as the blurred luma.
        const QRect chromaBlocks(blocks.x() / 2, blocks.y() / 2, blocks.width() / 2, blocks.height() / 2);
        for (const auto& [from, to] : { std::pair { frame.cb, target.cb }, std::pair { frame.cr, target.cr } })
            m_blur.blurPatch(from, frame.chromaStride, chromaSize, chromaBlocks, radius / 2,
                at(to, target.chromaStride, target.chromaStep, x / 2, y / 2), target.chromaStride, target.chromaStep);
    }
}

}
