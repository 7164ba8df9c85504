/*
 * Decodes and encodes JPEG in memory through TurboJPEG. Decoding goes from signature to header to
 * pixel budget before it picks a scale and allocates the picture; CMYK files pass through a buffer
 * of inks on the way to RGB. Encoding picks a pixel layout the library can read directly, or
 * converts, and then compresses into a buffer reserved up front. Each call opens its own TurboJPEG
 * handle, so calls share no state.
 */
#include "KivoEngines/Image/JpegCodec.h"

#include "KivoEngines/Image/ImageConversionError.h"
#include "KivoEngines/Image/ImagePixelBudget.h"
#include "KivoEngines/Image/LargeImage.h"

#include <QtCore/QSysInfo>

#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace kivo {

namespace {

// Frees compressor and decompressor handles alike; unique_ptr skips the call for a null handle.
struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct Header {
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
};

// Parses the header without decoding pixels. Any nonzero status refuses the file here, a stricter
// test than succeeded applies to the pixels.
std::optional<Header> readHeader(tjhandle handle, std::string_view bytes)
{
    Header header;
    if (tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()),
            &header.width, &header.height, &header.subsampling, &header.colorspace) != 0)
        return std::nullopt;
    return header;
}

// A decode that only warned (a truncated tail, a bad marker after the image)
// still yields the picture, as every desktop viewer shows it.
bool succeeded(tjhandle handle, int status)
{
    // The error code belongs to the last operation on the handle, so ask before using the handle
    // again.
    return status == 0 || tjGetErrorCode(handle) == TJERR_WARNING;
}

// Picks the smallest scaled size whose longer side still reaches the minimum. For a longer side of
// 4000 and a minimum of 900, a quarter gives 1000 and fits, while an eighth gives 500 and is too
// small. Starting from full size rules out the library's enlarging factors, and a minimum above
// the full size leaves the image unscaled.
tjscalingfactor scalingFor(const Header& header, std::optional<int> minimumLongerSide)
{
    tjscalingfactor full { 1, 1 };
    if (!minimumLongerSide)
        return full;
    int count = 0;
    tjscalingfactor* factors = tjGetScalingFactors(&count);
    int longer = std::max(header.width, header.height);
    tjscalingfactor best = full;
    int bestSide = longer;
    for (int i = 0; i < count; ++i) {
        int side = TJSCALED(longer, factors[i]);
        if (side >= *minimumLongerSide && side < bestSide) {
            best = factors[i];
            bestSide = side;
        }
    }
    return best;
}

// CMYK JPEGs (as Photoshop writes them) store inverted inks.
QImage cmykToRgb(const std::vector<unsigned char>& cmyk, int width, int height)
{
    QImage image = LargeImage::create(width, height, QImage::Format_RGBX8888);
    if (image.isNull())
        return image;
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = cmyk.data() + std::size_t(y) * width * 4;
        uchar* out = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // With inverted inks 255 means no ink, so colour times black gives the RGB value
            // directly: 200 with black 128 gives 200 * 128 / 255 = 100.
            int k = in[4 * x + 3];
            out[4 * x + 0] = uchar(in[4 * x + 0] * k / 255);
            out[4 * x + 1] = uchar(in[4 * x + 1] * k / 255);
            out[4 * x + 2] = uchar(in[4 * x + 2] * k / 255);
            out[4 * x + 3] = 0xff;
        }
    }
    return image;
}

}

namespace JpegCodec {

bool hasSignature(std::string_view bytes)
{
    // The length test comes first, so input shorter than three bytes is not indexed.
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xff
        && static_cast<unsigned char>(bytes[1]) == 0xd8 && static_cast<unsigned char>(bytes[2]) == 0xff;
}

std::optional<QSize> declaredSize(std::string_view bytes)
{
    Handle handle(tjInitDecompress());
    if (!handle || !hasSignature(bytes))
        return std::nullopt;
    auto header = readHeader(handle.get(), bytes);
    if (!header)
        return std::nullopt;
    // The size as stored, before any EXIF turn and without a budget check, which decode makes for
    // itself.
    return QSize(header->width, header->height);
}

QImage decode(std::string_view bytes, const std::string& fileName, std::optional<int> minimumLongerSide)
{
    Handle handle(tjInitDecompress());
    if (!handle || !hasSignature(bytes))
        throw ImageConversionError::unreadable(fileName);
    auto header = readHeader(handle.get(), bytes);
    // The budget applies to the full declared size, even if a reduced scale would fit.
    if (!header || !ImagePixelBudget::allows(header->width, header->height))
        throw ImageConversionError::unreadable(fileName);

    tjscalingfactor factor = scalingFor(*header, minimumLongerSide);
    // TurboJPEG is given a target size, not a factor, and scales to fit it. TJSCALED rounds as the
    // library does, so the buffer matches the picture exactly.
    int width = TJSCALED(header->width, factor);
    int height = TJSCALED(header->height, factor);
    auto source = reinterpret_cast<const unsigned char*>(bytes.data());
    auto size = static_cast<unsigned long>(bytes.size());

    // TurboJPEG does not convert these two colour spaces to RGB; it delivers four inks per pixel,
    // which cmykToRgb then combines.
    if (header->colorspace == TJCS_CMYK || header->colorspace == TJCS_YCCK) {
        std::vector<unsigned char> cmyk(std::size_t(width) * height * 4);
        int status = tjDecompress2(handle.get(), source, size, cmyk.data(), width, width * 4, height, TJPF_CMYK, 0);
        if (!succeeded(handle.get(), status))
            throw ImageConversionError::unreadable(fileName);
        QImage image = cmykToRgb(cmyk, width, height);
        if (image.isNull())
            throw ImageConversionError::unreadable(fileName);
        return image;
    }

    QImage image = LargeImage::create(width, height, QImage::Format_RGBX8888);
    if (image.isNull())
        throw ImageConversionError::unreadable(fileName);
    int status = tjDecompress2(handle.get(), source, size, image.bits(), width, int(image.bytesPerLine()), height, TJPF_RGBX, 0);
    if (!succeeded(handle.get(), status))
        throw ImageConversionError::unreadable(fileName);
    return image;
}

std::string encode(const QImage& image, double quality, const std::string& fileName)
{
    // JPEG stores each side in 16 bits, so 65535 is the limit even where the pixel budget would
    // allow one more.
    if (image.isNull() || !ImagePixelBudget::allows(image.width(), image.height()) || image.width() > 65535 || image.height() > 65535)
        throw ImageConversionError::encodeFailed(fileName);
    // NaN and infinity have no useful rounding, so they are replaced before lround. After that
    // 0.856 becomes 86, 0 becomes 1 and 1.5 becomes 100.
    if (!std::isfinite(quality))
        quality = 0.9;
    int jpegQuality = std::clamp(int(std::lround(quality * 100.0)), 1, 100);

    // 32-bit layouts feed the encoder as they are, their fourth byte ignored
    // (callers only hand over opaque pixels, where premultiplied equals straight).
    QImage pixels = image;
    int pixelFormat = TJPF_RGBX;
    bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    QImage::Format format = image.format();
    // These formats are 32-bit words with blue in the lowest byte, so only a little-endian machine
    // has them in memory as B, G, R, X. Elsewhere they are converted; the RGBA8888 family has a
    // fixed byte order and needs no such test.
    if (littleEndian && (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 || format == QImage::Format_ARGB32_Premultiplied)) {
        pixelFormat = TJPF_BGRX;
    } else if (format != QImage::Format_RGBX8888 && format != QImage::Format_RGBA8888 && format != QImage::Format_RGBA8888_Premultiplied) {
        pixels = image.convertToFormat(QImage::Format_RGBX8888);
        if (pixels.isNull())
            throw ImageConversionError::encodeFailed(fileName);
    }

    Handle handle(tjInitCompress());
    if (!handle)
        throw ImageConversionError::encodeFailed(fileName);
    // The worst-case buffer up front: left to grow, the encoder doubles and copies its
    // output several times for a large capture. Pages of it that are never written
    // are never touched, so the large reservation costs little.
    const unsigned long bound = tjBufSize(pixels.width(), pixels.height(), TJSAMP_420);
    // tjBufSize signals an error with -1 cast to unsigned, and tjAlloc takes an int. If the bound
    // fails either test, output stays null and the library allocates for itself.
    const bool reserved = bound != static_cast<unsigned long>(-1) && bound <= static_cast<unsigned long>(INT_MAX);
    unsigned char* output = reserved ? tjAlloc(int(bound)) : nullptr;
    unsigned long outputSize = reserved ? bound : 0;
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(output, [](unsigned char* p) { tjFree(p); });
    // The subsampling must be the one given to tjBufSize, since the bound depends on it and
    // TJFLAG_NOREALLOC forbids growing the buffer. On return outputSize holds the bytes really
    // written.
    int status = tjCompress2(handle.get(), pixels.constBits(), pixels.width(), int(pixels.bytesPerLine()), pixels.height(),
        pixelFormat, &output, &outputSize, TJSAMP_420, jpegQuality, output ? TJFLAG_NOREALLOC : 0);
    // If nothing was reserved, the buffer is the library's own and is adopted here, ahead of the
    // status check, so that it is freed on the throwing path too.
    if (output != owned.get()) {
        owned.release();
        owned.reset(output);
    }
    if (status != 0 || !output || outputSize == 0)
        throw ImageConversionError::encodeFailed(fileName);
    return std::string(reinterpret_cast<const char*>(output), outputSize);
}

}

}
