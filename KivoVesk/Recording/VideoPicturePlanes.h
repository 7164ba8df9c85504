#pragma once

#include <cstdint>

namespace kivo {

// The planes of an 8-bit 4:2:0 picture: a luma byte a pixel, and one Cb and
// one Cr value for each 2 x 2 block of pixels, either in planes of their own
// (`chromaStep` 1) or interleaved Cb, Cr in one plane (`chromaStep` 2: NV12,
// with `cr` one byte after `cb`).
struct VideoPicturePlanes {
    std::uint8_t* luma = nullptr;
    int lumaStride = 0;
    std::uint8_t* cb = nullptr;
    std::uint8_t* cr = nullptr;
    int chromaStride = 0;
    int chromaStep = 1;
    int width = 0;
    int height = 0;
};

// How a movie's picture values are to be read, as FFmpeg numbers them
// (AVColorPrimaries, AVColorTransferCharacteristic, AVColorSpace); video range.
// The default is what the recorder's own conversion writes: BT.709 primaries
// and matrix, the sRGB transfer of the screen it came from.
struct VideoColourTags {
    int primaries = 1;
    int transfer = 13;
    int matrix = 1;

    bool operator==(const VideoColourTags&) const = default;
};

}
