// The recorder's own BGRA to NV12 conversion: the colours H.264 players expect
// (BT.709, video range), the same bytes as FFmpeg's scaler converting by the
// same matrix with a box filter, and the same bytes from its vector and plain loops.

#include "KivoVesk/Recording/ScreenPictureConversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

using namespace kivo;

namespace {

struct PictureConversionNv12 {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> chroma;
    int chromaStride() const { return (width + 1) / 2 * 2; }
    VideoPicturePlanes planes() { return { luma.data(), width, chroma.data(), chroma.data() + 1, chromaStride(), 2, width, height }; }
};

PictureConversionNv12 pictureConversionOutput(int width, int height)
{
    PictureConversionNv12 out;
    out.width = width;
    out.height = height;
    out.luma.assign(static_cast<std::size_t>(width) * height, 0);
    out.chroma.assign(static_cast<std::size_t>(out.chromaStride()) * ((height + 1) / 2), 0);
    return out;
}

// A BGRA picture of busy, repeatable content (a small linear congruential
// noise over gradients), with a row stride wider than the picture.
std::vector<std::uint8_t> pictureConversionNoise(int width, int height, int stride)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * height, 0xee);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = pixels.data() + static_cast<std::size_t>(y) * stride + 4 * x;
            for (int c = 0; c < 3; ++c) {
                state = state * 1103515245u + 12345u;
                p[c] = static_cast<std::uint8_t>((state >> 16) % 64 + (x * 3 + y * 5 + c * 70) % 192);
            }
            p[3] = 255;
        }
    }
    return pixels;
}

}

// Flat colours against the BT.709 video-range values (the BT.601 matrix would
// give red a luma of 81, full range 54 or 255).
TEST(ScreenPictureConversion, FlatColoursGetTheirBt709VideoRangeValues)
{
    struct Case {
        std::uint8_t r, g, b;
        int y, cb, cr;
    };
    const Case cases[] = {
        { 0, 0, 0, 16, 128, 128 },
        { 255, 255, 255, 235, 128, 128 },
        { 128, 128, 128, 126, 128, 128 },
        { 255, 0, 0, 63, 102, 240 },
        { 0, 255, 0, 173, 42, 26 },
        { 0, 0, 255, 32, 240, 118 },
        { 40, 90, 160, 89, 164, 103 },
    };
    for (const Case& c : cases) {
        for (const bool plain : { false, true }) {
            const int width = 6, height = 4;
            std::vector<std::uint8_t> pixels;
            for (int i = 0; i < width * height; ++i)
                pixels.insert(pixels.end(), { c.b, c.g, c.r, 255 });
            auto out = pictureConversionOutput(width, height);
            (plain ? convertScreenPictureToNv12Plain : convertScreenPictureToNv12)(pixels.data(), 4 * width, width, height, out.planes());
            const std::string label = "rgb " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b)
                + (plain ? " plain" : " vector");
            for (std::uint8_t y : out.luma)
                ASSERT_EQ(y, c.y) << label;
            for (std::size_t i = 0; i < out.chroma.size(); i += 2) {
                ASSERT_EQ(out.chroma[i], c.cb) << label;
                ASSERT_EQ(out.chroma[i + 1], c.cr) << label;
            }
        }
    }
}

// FFmpeg's scaler with the same matrix and an area (box) filter is the
// reference: every byte within one step of rounding, on busy content where a
// wrong block, channel order or plane layout shows at once.
TEST(ScreenPictureConversion, MatchesFfmpegsScalerByTheSameMatrix)
{
    const int width = 64, height = 48, stride = 4 * width + 16;
    const auto pixels = pictureConversionNoise(width, height, stride);
    auto ours = pictureConversionOutput(width, height);
    convertScreenPictureToNv12(pixels.data(), stride, width, height, ours.planes());

    auto reference = pictureConversionOutput(width, height);
    SwsContext* scaler
        = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_NV12, SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    ASSERT_TRUE(scaler);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    const std::uint8_t* source[1] = { pixels.data() };
    const int sourceStride[1] = { stride };
    std::uint8_t* planes[2] = { reference.luma.data(), reference.chroma.data() };
    const int strides[2] = { width, reference.chromaStride() };
    sws_scale(scaler, source, sourceStride, 0, height, planes, strides);
    sws_freeContext(scaler);

    int worstLuma = 0, worstChroma = 0;
    for (std::size_t i = 0; i < ours.luma.size(); ++i)
        worstLuma = std::max(worstLuma, std::abs(ours.luma[i] - reference.luma[i]));
    for (std::size_t i = 0; i < ours.chroma.size(); ++i)
        worstChroma = std::max(worstChroma, std::abs(ours.chroma[i] - reference.chroma[i]));
    EXPECT_LE(worstLuma, 1);
    EXPECT_LE(worstChroma, 1);
}

// The vector loop takes four pixels a step and leaves the rest of a row to the
// plain one; odd sizes repeat the last column and row. Both must give the same
// bytes, and nothing may be written past a plane's rows.
TEST(ScreenPictureConversion, VectorAndPlainLoopsAgreeAtEverySize)
{
    const std::pair<int, int> sizes[] = { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 2 }, { 5, 3 }, { 8, 6 }, { 37, 7 }, { 38, 6 }, { 63, 9 } };
    for (const auto& [width, height] : sizes) {
        const int stride = 4 * width + 12;
        const auto pixels = pictureConversionNoise(width, height, stride);
        auto vector = pictureConversionOutput(width, height);
        auto plain = pictureConversionOutput(width, height);
        vector.luma.push_back(0x5a);
        vector.chroma.push_back(0x5a);
        convertScreenPictureToNv12(pixels.data(), stride, width, height, vector.planes());
        convertScreenPictureToNv12Plain(pixels.data(), stride, width, height, plain.planes());
        EXPECT_EQ(vector.luma.back(), 0x5a) << width << "x" << height;
        EXPECT_EQ(vector.chroma.back(), 0x5a) << width << "x" << height;
        vector.luma.pop_back();
        vector.chroma.pop_back();
        EXPECT_EQ(vector.luma, plain.luma) << width << "x" << height;
        EXPECT_EQ(vector.chroma, plain.chroma) << width << "x" << height;
    }
    // An odd picture's last block is its last pixel alone, repeated.
    std::vector<std::uint8_t> single { 0, 0, 255, 255 };
    auto out = pictureConversionOutput(1, 1);
    convertScreenPictureToNv12(single.data(), 4, 1, 1, out.planes());
    EXPECT_EQ(out.luma[0], 63);
    EXPECT_EQ(out.chroma[0], 102);
    EXPECT_EQ(out.chroma[1], 240);
}
