// A 1920 x 1080 screen picture (BGRA) to NV12 by BT.709, as the recorder does
// for every frame: its own conversion against FFmpeg's scaler (bilinear, what
// the recorder used before, and area, the same box filter), interleaved in one
// run; prints the fastest and the median time a frame of each.
// Run pinned to one core: taskset -c 6 build/bench/RecordingConversionBenchmark [rounds]

#include "KivoVesk/Recording/ScreenPictureConversion.h"
#include "bench/RecordingBenchSupport.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace kivo;

namespace {

// Times four conversions of the same synthetic picture, each held as a name, a callable and the
// list of its times. The main function fills the picture once, builds both scalers, then calls
// every way once per round and stores how long the call took. The ways share one source and one
// pair of output planes, so each overwrites the result of the one before; only times are kept, and
// the pictures are not compared.
struct ConversionBenchWay {
    const char* name;
    std::function<void()> convert;
    std::vector<double> milliseconds;
};

SwsContext* conversionBenchScaler(int width, int height, int flags)
{
    SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_NV12, flags, nullptr, nullptr, nullptr);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // The 1 marks the source as full range and the 0 after the second table marks the output as
    // limited range. Brightness stays at 0; contrast and saturation are 16.16 fixed point, so 1 <<
    // 16 means 1.0.
    sws_setColorspaceDetails(scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    return scaler;
}

}

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int width = 1920, height = 1080;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            // The cast keeps the low eight bits, so the values wrap: x = 100, y = 10 gives 710,
            // stored as 198.
            p[0] = static_cast<std::uint8_t>(x * 7 + y);
            p[1] = static_cast<std::uint8_t>(x / 3 + y * 5);
            p[2] = static_cast<std::uint8_t>(x ^ y);
            p[3] = 255;
        }
    // NV12 has one chroma pair for each 2 x 2 pixels: 960 x 540 pairs of two bytes are 1,036,800
    // bytes, half the luma size.
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(width) * height), chroma(static_cast<std::size_t>(width) * height / 2);
    const std::uint8_t* source[1] = { picture.data() };
    const int sourceStride[1] = { width * 4 };
    std::uint8_t* planes[2] = { luma.data(), chroma.data() };
    const int strides[2] = { width, width };
    SwsContext* bilinear = conversionBenchScaler(width, height, SWS_BILINEAR);
    SwsContext* area = conversionBenchScaler(width, height, SWS_AREA);
    // The lambdas capture by reference, so buffers and scalers must outlive the last call.
    std::vector<ConversionBenchWay> ways {
        { "own (SSE2)", [&] { convertScreenPictureToNv12(picture.data(), width * 4, width, height, { luma.data(), width, chroma.data(), chroma.data() + 1, width, 2, width, height }); }, {} },
        { "own (plain)", [&] { convertScreenPictureToNv12Plain(picture.data(), width * 4, width, height, { luma.data(), width, chroma.data(), chroma.data() + 1, width, 2, width, height }); }, {} },
        { "swscale bilinear", [&] { sws_scale(bilinear, source, sourceStride, 0, height, planes, strides); }, {} },
        { "swscale area", [&] { sws_scale(area, source, sourceStride, 0, height, planes, strides); }, {} },
    };
    for (int round = 0; round < rounds; ++round) {
        for (auto& way : ways) {
            const auto start = std::chrono::steady_clock::now();
            way.convert();
            // The clock is read before push_back runs, so growing the list is not timed.
            way.milliseconds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::printf("1920 x 1080 BGRA to NV12 (BT.709), %d rounds, ms a frame:\n", rounds);
    for (auto& way : ways) {
        std::sort(way.milliseconds.begin(), way.milliseconds.end());
        // Relies on the sort above: with 60 rounds the median is element 30, the upper of the two
        // middle times.
        std::printf("  %-17s fastest %6.2f, median %6.2f\n", way.name, way.milliseconds.front(), way.milliseconds[way.milliseconds.size() / 2]);
    }
    std::printf("load average at the end: %s\n", recordingbench::loadAverage().c_str());
    sws_freeContext(bilinear);
    sws_freeContext(area);
    return 0;
}
