#include "KivoEngines/Image/PngDeflateWriter.h"

#include "KivoEngines/Image/LargeImage.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace kivo {

namespace {

// libdeflate's level 6: on screenshots its files are smaller than zlib's at
// level 7 and it took three quarters of zlib's level 3 time; levels above it
// gained a tenth of a percent for more time.
constexpr int pngDeflateLevel = 6;
// IDAT chunks of this size: any size is valid, and readers that feed
// chunks to their inflater one at a time keep small buffers.
constexpr std::size_t pngDeflateChunkBytes = 1 << 20;

struct PngDeflateCompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using PngDeflateCompressor = std::unique_ptr<libdeflate_compressor, PngDeflateCompressorFree>;

void pngDeflateAppend32(std::string& out, std::uint32_t value)
{
    const char bytes[4] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    out.append(bytes, 4);
}

void pngDeflateChunk(std::string& out, const char type[4], std::string_view data)
{
    pngDeflateAppend32(out, std::uint32_t(data.size()));
    const std::size_t start = out.size();
    out.append(type, 4);
    out.append(data);
    pngDeflateAppend32(out, std::uint32_t(libdeflate_crc32(0, out.data() + start, out.size() - start)));
}

// Buffers of the picture's size, uninitialised (they are filled before they
// are read) and taken from LargeImage, whose huge pages fault once per 2 MiB:
// on a virtual machine, faulting in a screenshot's filtered rows page by page
// cost more than filtering them. The bytes are the rows of a grayscale image
// 4,096 bytes wide, so they follow one another without padding.
struct PngDeflateBuffer {
    static constexpr int width = 4096;
    explicit PngDeflateBuffer(std::size_t size)
        : storage(size > 0 && size / width < std::size_t(std::numeric_limits<int>::max())
                  ? LargeImage::create(width, int(size / width + 1), QImage::Format_Grayscale8)
                  : QImage())
        , bytes(storage.isNull() ? nullptr : storage.bits())
        , size(bytes ? size : 0)
    {
    }
    QImage storage;
    std::uint8_t* bytes;
    std::size_t size;
};

// zlib-wrapped deflate of the bytes; none when it does not fit its bound.
std::optional<PngDeflateBuffer> pngDeflateCompressed(libdeflate_compressor* compressor, const void* data, std::size_t size)
{
    PngDeflateBuffer out(libdeflate_zlib_compress_bound(compressor, size));
    if (!out.bytes)
        return std::nullopt;
    out.size = libdeflate_zlib_compress(compressor, data, size, out.bytes, out.size);
    if (out.size == 0)
        return std::nullopt;
    return out;
}

int pngDeflatePaeth(int a, int b, int c)
{
    const int toA = b - c; // |p - a| with p = a + b - c
    const int toB = a - c;
    const int pa = std::abs(toA);
    const int pb = std::abs(toB);
    const int pc = std::abs(toA + toB);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

unsigned pngDeflateMagnitude(int value)
{
    const int signedByte = std::int8_t(std::uint8_t(value));
    return unsigned(signedByte < 0 ? -signedByte : signedByte);
}

// One source row packed as the file's samples (R, G, B and, with alpha, A).
void pngDeflatePackRow(const std::uint8_t* source, int width, bool alpha, bool blueFirst, std::uint8_t* row)
{
    for (int x = 0; x < width; ++x, source += 4) {
        *row++ = blueFirst ? source[2] : source[0];
        *row++ = source[1];
        *row++ = blueFirst ? source[0] : source[2];
        if (alpha)
            *row++ = source[3];
    }
}

// Writes the filter byte and the filtered row to `out`: the filter whose
// output has the smallest sum of magnitudes (each byte read as signed), which
// is what libpng's adaptive choice and ImageMagick's default use.
void pngDeflateFilterRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t length, std::size_t bpp, std::uint8_t* out)
{
    unsigned sums[5] = { 0, 0, 0, 0, 0 };
    for (std::size_t x = 0; x < length; ++x) {
        const int a = x >= bpp ? row[x - bpp] : 0;
        const int b = above[x];
        const int c = x >= bpp ? above[x - bpp] : 0;
        const int value = row[x];
        sums[0] += pngDeflateMagnitude(value);
        sums[1] += pngDeflateMagnitude(value - a);
        sums[2] += pngDeflateMagnitude(value - b);
        sums[3] += pngDeflateMagnitude(value - ((a + b) >> 1));
        sums[4] += pngDeflateMagnitude(value - pngDeflatePaeth(a, b, c));
    }
    int filter = 0;
    for (int candidate = 1; candidate < 5; ++candidate)
        if (sums[candidate] < sums[filter])
            filter = candidate;
    *out++ = std::uint8_t(filter);
    for (std::size_t x = 0; x < length; ++x) {
        const int a = x >= bpp ? row[x - bpp] : 0;
        const int b = above[x];
        const int c = x >= bpp ? above[x - bpp] : 0;
        int predicted = 0;
        switch (filter) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) >> 1; break;
        case 4: predicted = pngDeflatePaeth(a, b, c); break;
        default: break;
        }
        out[x] = std::uint8_t(row[x] - predicted);
    }
}

}

namespace PngDeflateWriter {

std::optional<std::string> write(const Input& input)
{
    const QImage& pixels = *input.pixels;
    const int width = pixels.width();
    const int height = pixels.height();
    const std::size_t bpp = input.writeAlpha ? 4 : 3;
    const std::size_t rowBytes = std::size_t(width) * bpp;
    const std::size_t filteredBytes = (rowBytes + 1) * std::size_t(height);
    PngDeflateCompressor compressor(libdeflate_alloc_compressor(pngDeflateLevel));
    if (!compressor || width <= 0 || height <= 0 || pixels.depth() != 32)
        return std::nullopt;

    std::optional<PngDeflateBuffer> filtered(filteredBytes);
    if (!filtered->bytes)
        return std::nullopt;
    std::vector<std::uint8_t> rows(2 * rowBytes, 0); // this row and the one above (zeros above the first)
    std::uint8_t* row = rows.data();
    std::uint8_t* above = rows.data() + rowBytes;
    for (int y = 0; y < height; ++y) {
        pngDeflatePackRow(pixels.constScanLine(y), width, input.writeAlpha, input.blueFirst, row);
        pngDeflateFilterRow(row, above, rowBytes, bpp, filtered->bytes + std::size_t(y) * (rowBytes + 1));
        std::swap(row, above);
    }
    const std::optional<PngDeflateBuffer> data = pngDeflateCompressed(compressor.get(), filtered->bytes, filtered->size);
    filtered.reset();
    if (!data)
        return std::nullopt;
    const std::string_view compressed(reinterpret_cast<const char*>(data->bytes), data->size);

    std::string out("\x89PNG\r\n\x1a\n", 8);
    out.reserve(compressed.size() + compressed.size() / pngDeflateChunkBytes * 12 + 1024 + std::size_t(input.iccProfile.size()));
    std::string header;
    pngDeflateAppend32(header, std::uint32_t(width));
    pngDeflateAppend32(header, std::uint32_t(height));
    header += char(8);                           // bits per sample
    header += char(input.writeAlpha ? 6 : 2);    // RGBA or RGB
    header += std::string(3, '\0');              // deflate, adaptive filtering, no interlace
    pngDeflateChunk(out, "IHDR", header);
    if (!input.iccProfile.isEmpty()) {
        const auto profile = pngDeflateCompressed(compressor.get(), input.iccProfile.constData(), std::size_t(input.iccProfile.size()));
        if (!profile)
            return std::nullopt;
        pngDeflateChunk(out, "iCCP",
            std::string("ICC profile\0\0", 13) + std::string(reinterpret_cast<const char*>(profile->bytes), profile->size));
    } else if (input.srgb) {
        pngDeflateChunk(out, "sRGB", std::string(1, '\0')); // perceptual
    }
    if (pixels.dotsPerMeterX() > 0 && pixels.dotsPerMeterY() > 0) {
        std::string density;
        pngDeflateAppend32(density, std::uint32_t(pixels.dotsPerMeterX()));
        pngDeflateAppend32(density, std::uint32_t(pixels.dotsPerMeterY()));
        density += char(1); // per metre
        pngDeflateChunk(out, "pHYs", density);
    }
    for (std::size_t at = 0; at < compressed.size(); at += pngDeflateChunkBytes)
        pngDeflateChunk(out, "IDAT", compressed.substr(at, pngDeflateChunkBytes));
    pngDeflateChunk(out, "IEND", {});
    return out;
}

}

}
