#pragma once

#include <QtCore/QByteArray>
#include <QtGui/QImage>

#include <optional>
#include <string>

namespace kivo {

// Writes a whole PNG in one go: every row gets the filter (of PNG's five)
// whose output is smallest by the usual sum-of-magnitudes estimate, and the
// filtered image is compressed as one block by libdeflate. Measured on desktop
// screenshots, this writes files no larger than ImageMagick's default output
// (zlib level 7 behind the same five filters), 12 to 15 % smaller than zlib's
// level 3 behind three filters wrote them, in about its time: libdeflate's
// matcher at level 6 is both faster and better than zlib's. The price is memory: the filtered image is
// held whole (three quarters of the 32-bit pixels, less for RGB), so callers
// keep a streaming writer for very large pictures.
namespace PngDeflateWriter {

struct Input {
    const QImage* pixels = nullptr; // 32 bits a pixel: R, G, B, A/X bytes (B, G, R, X with blueFirst); alpha straight
    bool writeAlpha = false;
    bool blueFirst = false;
    QByteArray iccProfile; // written when not empty
    bool srgb = false;     // an sRGB chunk when there is no profile
};

// The file's bytes; none when the compressor cannot be had or the image is
// too large for one block.
std::optional<std::string> write(const Input& input);

}

}
