/*
 * Builds a whole BMP file in memory from a QImage. The image is checked against the pixel budget,
 * converted to four-byte RGBX pixels and copied row by row into a buffer sized beforehand. Header
 * fields are written at absolute offsets into a zero-filled string, so the ones left out read as
 * zero.
 */
#include "KivoEngines/Image/BmpWriter.h"

#include "KivoEngines/Image/ImageConversionError.h"
#include "KivoEngines/Image/ImagePixelBudget.h"

#include <algorithm>
#include <cstdint>

namespace kivo {

namespace {

void putLittleEndian(std::string& out, std::size_t at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + std::size_t(i)] = char((value >> (8 * i)) & 0xff);
}

}

namespace BmpWriter {

std::string encode(const QImage& image, const std::string& fileName)
{
    if (image.isNull() || !ImagePixelBudget::allows(image.width(), image.height()))
        throw ImageConversionError::encodeFailed(fileName);
    QImage pixels = image.convertToFormat(QImage::Format_RGBX8888);
    if (pixels.isNull())
        throw ImageConversionError::encodeFailed(fileName);
    const std::uint64_t width = std::uint64_t(pixels.width());
    const std::uint64_t height = std::uint64_t(pixels.height());
    // Rounds the row up to a multiple of four: width 5 gives 15 + 3 = 18, masked to 16, so one
    // padding byte follows the pixels.
    const std::uint64_t rowBytes = (width * 3 + 3) & ~std::uint64_t(3);
    const std::uint64_t imageBytes = rowBytes * height;
    constexpr std::uint32_t headerBytes = 14 + 40;
    if (imageBytes + headerBytes > 0xffffffffu) // sizes are 32-bit fields
        throw ImageConversionError::encodeFailed(fileName);

    std::string out(std::size_t(headerBytes + imageBytes), '\0');
    out[0] = 'B';
    out[1] = 'M';
    putLittleEndian(out, 2, std::uint32_t(headerBytes + imageBytes), 4);
    putLittleEndian(out, 10, headerBytes, 4);
    putLittleEndian(out, 14, 40, 4);
    putLittleEndian(out, 18, std::uint32_t(width), 4);
    putLittleEndian(out, 22, std::uint32_t(height), 4); // positive: bottom-up rows
    putLittleEndian(out, 26, 1, 2);                     // planes
    putLittleEndian(out, 28, 24, 2);                    // bits per pixel
    putLittleEndian(out, 30, 0, 4);                     // BI_RGB
    putLittleEndian(out, 34, std::uint32_t(imageBytes), 4);
    // A negative density would become a huge number in the unsigned field, so it is written as 0.
    putLittleEndian(out, 38, std::uint32_t(std::max(pixels.dotsPerMeterX(), 0)), 4);
    putLittleEndian(out, 42, std::uint32_t(std::max(pixels.dotsPerMeterY(), 0)), 4);

    for (std::uint64_t y = 0; y < height; ++y) {
        const uchar* in = pixels.constScanLine(int(height - 1 - y));
        char* row = out.data() + headerBytes + y * rowBytes;
        for (std::uint64_t x = 0; x < width; ++x) {
            // BMP stores blue first while the source has red first, hence the swapped indexes 2,
            // 1, 0.
            row[3 * x + 0] = char(in[4 * x + 2]);
            row[3 * x + 1] = char(in[4 * x + 1]);
            row[3 * x + 2] = char(in[4 * x + 0]);
        }
    }
    return out;
}

}

}
