#pragma once

#include "KivoVesk/Recording/VideoPicturePlanes.h"

#include <cstdint>

namespace kivo {

// A screen picture (32-bit BGRA, alpha ignored, full-range RGB) to the NV12
// picture an H.264 encoder takes (`out` interleaved, its pairs from `cb` on):
// BT.709 in video range, one luma byte a pixel and one interleaved Cb/Cr pair
// for each 2 x 2 block, the block's mean.
// A picture of odd size repeats its last column and row in its last block.
// This is the recorder's hot loop (every pixel of every frame at up to 60 a
// second), so it runs 4 pixels at a time in SSE2 where the machine has it;
// the results are the same byte for byte either way.
void convertScreenPictureToNv12(const std::uint8_t* bgra, int bgraStride, int width, int height, const VideoPicturePlanes& out);

// The same conversion a pixel at a time, without vector instructions.
void convertScreenPictureToNv12Plain(const std::uint8_t* bgra, int bgraStride, int width, int height, const VideoPicturePlanes& out);

}
