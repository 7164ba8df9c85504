/*
 * Turns image files into QImages and QImages into encoded bytes or files. Reading loads the whole
 * file, picks SVG by extension or a raster decoder by signature, then turns the picture upright
 * and last shrinks it to the cap. Encoding and writing both check for a null image, settle the
 * quality and flatten transparency before a codec sees the pixels; WebP then takes its own path.
 * Codec errors from raster decoding and from the non-WebP encoders are recast as ImageToolError,
 * while those from SVG, flattening and WebP pass through.
 */
#include "KivoEngines/Image/ImageToolIO.h"

#include "KivoCore/KivoPreferences.h"
#include "KivoEngines/Image/BmpWriter.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Image/ExifOrientation.h"
#include "KivoEngines/Image/GifCodec.h"
#include "KivoEngines/Image/HeifCodec.h"
#include "KivoEngines/Image/ImageConversionError.h"
#include "KivoEngines/Image/ImageFileStaging.h"
#include "KivoEngines/Image/ImageFlattening.h"
#include "KivoEngines/Image/ImagePixelBudget.h"
#include "KivoEngines/Image/ImageToolError.h"
#include "KivoEngines/Image/JpegCodec.h"
#include "KivoEngines/Image/OpaquePixels.h"
#include "KivoEngines/PDF/PdfImageWriter.h"
#include "KivoEngines/Image/PngCodec.h"
#include "KivoEngines/Image/SvgRasterizer.h"
#include "KivoEngines/Image/TiffCodec.h"
#include "KivoEngines/Image/WebpCodec.h"
#include "Platform/RegularFile.h"

#include <QtCore/QBuffer>
#include <QtCore/QMimeDatabase>
#include <QtGui/QImageReader>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace kivo {

namespace {

// MatchExtension judges the name alone, so the type is known even when the file could not be read.
bool isSvgByExtension(const std::filesystem::path& url)
{
    static const QMimeDatabase database;
    QMimeType type = database.mimeTypeForFile(QString::fromStdString(url.filename().string()), QMimeDatabase::MatchExtension);
    return type.inherits(QStringLiteral("image/svg+xml"));
}

// Scales both sides by one factor so that the longer meets the cap: 4000 x 3000 capped at 1000
// gives 1000 x 750. A very thin image keeps at least one pixel: 5000 x 2 capped at 100 would round
// its height to 0 and gets 1. A cap below 1 counts as 1.
QSize cappedSize(QSize size, int maxPixelSize)
{
    int longer = std::max(size.width(), size.height());
    if (maxPixelSize >= longer)
        return size;
    double factor = double(std::max(maxPixelSize, 1)) / longer;
    return QSize(std::max(1, int(std::lround(factor * size.width()))), std::max(1, int(std::lround(factor * size.height()))));
}

QImage readWithQt(std::string_view bytes, const std::string& fileName)
{
    // Wraps the caller's bytes without copying them, so they must outlive the buffer and the
    // reader; both end with this function.
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Qt turns the picture itself here, which is why decodeRaster reports orientation 1 for this
    // path. Reporting the real one would turn it twice.
    reader.setAutoTransform(true);
    // Qt's own cap, in megabytes: what our pixel budget allows at 4 bytes a pixel.
    reader.setAllocationLimit(int(ImagePixelBudget::maxPixels * 4 / (1024 * 1024)));
    if (!reader.canRead())
        throw ImageToolError::unreadable(fileName);
    // The size comes from the reader before any pixels are decoded. A format whose plugin cannot
    // tell its size beforehand is refused, as the budget could not be checked.
    QSize size = reader.size();
    if (!size.isValid() || !ImagePixelBudget::allows(size.width(), size.height()))
        throw ImageToolError::unreadable(fileName);
    QImage image = reader.read();
    if (image.isNull())
        throw ImageToolError::unreadable(fileName);
    return image;
}

// A decoded picture and the EXIF orientation still to be applied to it; 1 means there is nothing
// left to turn.
struct Decoded {
    QImage image;
    int orientation = 1;
};

Decoded decodeRaster(std::string_view bytes, const std::string& fileName, std::optional<int> maxPixelSize)
{
    // Every branch checks the declared size against the pixel budget before
    // it allocates the raster.
    if (PngCodec::hasSignature(bytes)) {
        int orientation = 1;
        if (auto exif = PngCodec::exifBlock(bytes))
            orientation = ExifOrientation::fromExifBlock(*exif);
        return { PngCodec::decode(bytes, fileName), orientation };
    }
    // Only this decoder takes the cap, as a lower bound: it may return a picture still larger than
    // asked, and read does the final shrink. For 4000 x 3000 capped at 900 it yields 1000 x 750,
    // which then becomes 900 x 675.
    if (JpegCodec::hasSignature(bytes))
        return { JpegCodec::decode(bytes, fileName, maxPixelSize), ExifOrientation::fromJpeg(bytes) };
    if (GifCodec::hasSignature(bytes))
        return { GifCodec::decode(bytes, fileName), 1 };
    if (WebpCodec::hasSignature(bytes)) {
        int orientation = 1;
        if (auto exif = WebpCodec::exifBlock(bytes))
            orientation = ExifOrientation::fromExifBlock(*exif);
        return { WebpCodec::decode(bytes, fileName), orientation };
    }
    if (TiffCodec::hasSignature(bytes))
        return { TiffCodec::decode(bytes, fileName), 1 }; // orientation applied while reading
    if (HeifCodec::hasSignature(bytes))
        return { HeifCodec::decode(bytes, fileName), 1 }; // rotation boxes applied by libheif
    // Qt comes last, for bytes that none of the signatures above claimed.
    return { readWithQt(bytes, fileName), 1 };
}

void requireEncodable(const QImage& image, const std::string& fileName)
{
    if (image.isNull())
        throw ImageToolError::encodeFailed(fileName);
}

// Formats other than WebP, after flattening: the codec's own failure becomes
// the writer's encodeFailed.
std::string encodeThroughCodec(const QImage& image, ImageFormat format, double quality, const std::string& fileName,
    const ImageToolIO::EncoderMetadata& metadata = {})
{
    // Callers checked the original image; this checks the pixels after flattening, which may be a
    // new image.
    requireEncodable(image, fileName);
    double encoderQuality = clampedQuality(format, quality);
    try {
        switch (format) {
        case ImageFormat::png: return PngCodec::encode(image, fileName);
        case ImageFormat::jpeg: return JpegCodec::encode(image, encoderQuality, fileName);
        case ImageFormat::heic: return HeifCodec::encode(image, HeifCodec::Compression::hevc, encoderQuality, fileName, metadata.exif, metadata.xmp);
        case ImageFormat::avif: return HeifCodec::encode(image, HeifCodec::Compression::av1, encoderQuality, fileName, metadata.exif, metadata.xmp);
        case ImageFormat::tiff: return TiffCodec::encode(image, fileName);
        case ImageFormat::gif: return GifCodec::encode(image, fileName);
        case ImageFormat::bmp: return BmpWriter::encode(image, fileName);
        case ImageFormat::pdf: return PdfImageWriter::encode(image, fileName, metadata.xmp);
        // encode and write send WebP elsewhere, so this case leaves the switch and ends in the
        // throw below it.
        case ImageFormat::webp: break;
        }
    } catch (const ImageConversionError&) {
        throw ImageToolError::encodeFailed(fileName);
    }
    throw ImageToolError::encodeFailed(fileName);
}

// The opacity scan walks the pixels, so it runs last, after the two cheap tests. An opaque image
// comes back as it is and may still have a format with an alpha channel.
QImage withoutAlphaWhereNeeded(const QImage& image, ImageFormat format, const std::string& fileName)
{
    // White behind opaque pixels changes nothing, so those skip the full-size copy.
    if (!supportsAlpha(format) && image.hasAlphaChannel() && !everyPixelOpaque(image))
        return flattenOnWhite(image, fileName);
    return image;
}

}

namespace ImageToolIO {

double defaultQuality(ImageFormat format)
{
    switch (format) {
    case ImageFormat::jpeg: return KivoPreferences::shared().jpgQuality();
    case ImageFormat::heic: return KivoPreferences::shared().heicQuality();
    case ImageFormat::webp: return KivoPreferences::shared().webpQuality();
    // AVIF lands here too: it does not follow the HEIC preference.
    default: return 0.9;
    }
}

// HEIC and AVIF depend on what HeifCodec finds at run time; the other formats are taken as
// available without a check.
bool canEncode(ImageFormat format)
{
    switch (format) {
    case ImageFormat::heic: return HeifCodec::canEncode(HeifCodec::Compression::hevc);
    case ImageFormat::avif: return HeifCodec::canEncode(HeifCodec::Compression::av1);
    default: return true;
    }
}

QImage read(const std::filesystem::path& url, std::optional<int> maxPixelSize)
{
    const std::string fileName = url.filename().string();
    // Read before the kind of file is known, but checked separately in each branch, because an
    // unreadable SVG throws ImageConversionError and an unreadable raster ImageToolError.
    const std::optional<std::string> bytes = RegularFile::read(url);
    if (isSvgByExtension(url)) {
        if (!bytes || bytes->empty())
            throw ImageConversionError::unreadable(fileName);
        QImage raster = rasterizeSVG(*bytes, url);
        int longer = std::max(raster.width(), raster.height());
        if (!maxPixelSize || *maxPixelSize >= longer)
            return raster;
        // An 800 x 500 raster capped at 100 has the factor 0.125 and becomes 100 x 62, where
        // cappedSize would round 62.5 up to 63.
        double factor = double(*maxPixelSize) / longer;
        // Truncated, not rounded, and never below one pixel.
        int width = std::max(int(factor * raster.width()), 1);
        int height = std::max(int(factor * raster.height()), 1);
        return resize(raster, width, height);
    }

    if (!bytes || bytes->empty())
        throw ImageToolError::unreadable(fileName);
    Decoded decoded;
    try {
        decoded = decodeRaster(*bytes, fileName, maxPixelSize);
    } catch (const ImageConversionError&) {
        throw ImageToolError::unreadable(fileName);
    }
    // Orientation goes first, so that the size measured below is the upright one. Scaling first
    // would leave the longer side the same but hand more work to a second step on mismatched width
    // and height.
    QImage image = ExifOrientation::applied(decoded.image, decoded.orientation);
    if (image.isNull())
        throw ImageToolError::unreadable(fileName);
    if (maxPixelSize) {
        QSize target = cappedSize(image.size(), *maxPixelSize);
        if (target != image.size())
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (image.isNull())
            throw ImageToolError::unreadable(fileName);
    }
    return image;
}

QImage resize(const QImage& image, int width, int height)
{
    // This comes before the limits, so an image that already has the requested size is returned
    // even if that size lies outside them.
    if (image.width() == width && image.height() == height)
        return image;
    // The product is taken in 64 bits: 65536 x 65536 is 2^32 and would overflow an int. Each side
    // can pass and the area still fail, as with 20000 x 20000, which is 400,000,000 pixels against
    // 268,435,456.
    if (width < 1 || height < 1 || width > ImagePixelBudget::maxSide || height > ImagePixelBudget::maxSide
        || std::int64_t(width) * height > ImagePixelBudget::maxPixels)
        throw ImageToolError::invalidOptions(ImageToolError::dimensionsTooLarge);
    // Smooth scaling averages neighbouring pixels. With premultiplied alpha each colour counts by
    // its opacity, so colours hidden in transparent pixels do not bleed into the edges. The result
    // may therefore have another pixel format than the input.
    QImage source = image;
    if (!source.hasAlphaChannel() && source.format() != QImage::Format_RGBX8888 && source.format() != QImage::Format_RGB32)
        source = source.convertToFormat(QImage::Format_RGBX8888);
    else if (source.hasAlphaChannel() && source.format() != QImage::Format_RGBA8888_Premultiplied && source.format() != QImage::Format_ARGB32_Premultiplied)
        source = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QImage resized = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A failed allocation shows up as a null image. No file name is known here, so a general word
    // stands in for it in the error.
    if (resized.isNull() || resized.width() != width || resized.height() != height)
        throw ImageToolError::encodeFailed(engineString("image"));
    return resized;
}

std::string encode(const QImage& image, ImageFormat format, std::optional<double> quality, const std::string& fileName,
    const EncoderMetadata& metadata)
{
    requireEncodable(image, fileName);
    double q = quality ? *quality : defaultQuality(format);
    QImage pixels = withoutAlphaWhereNeeded(image, format, fileName);
    if (format == ImageFormat::webp)
        return WebpCodec::encode(pixels, fileName, float(q * 100));
    return encodeThroughCodec(pixels, format, q, fileName, metadata);
}

void write(const QImage& image, ImageFormat format, std::optional<double> quality, const std::filesystem::path& url)
{
    const std::string fileName = url.filename().string();
    requireEncodable(image, fileName);
    double q = quality ? *quality : defaultQuality(format);
    QImage pixels = withoutAlphaWhereNeeded(image, format, fileName);
    if (format == ImageFormat::webp) {
        // The WebP writer creates the file itself, so this path does not reach the atomic write
        // below.
        WebpCodec::writeWebP(pixels, url, fileName, float(q * 100));
        return;
    }
    // Encoding finishes in memory before the destination is touched; a codec failure throws here
    // and leaves url alone.
    std::string bytes = encodeThroughCodec(pixels, format, q, fileName);
    // A destination that cannot be created or replaced is a write error
    // (FileWriteError), not an encoding one; the old file, if any, is
    // untouched and no staging file remains.
    writeImageFileAtomically(url, bytes);
}

}

}
