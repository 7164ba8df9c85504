/*
 * Turns TIFF bytes into a QImage and back, with libtiff working on a TiffMemoryFile instead of a
 * file on disk. Decoding narrows step by step: signature, declared sides, pixel budget, libtiff's
 * own check of the layout, then the allocation and the read, followed by a row and column swap for
 * sideways pictures. Encoding converts to straight-alpha RGBA or plain RGB, sets the layout,
 * writes the rows and closes the handle before the bytes are used.
 */
#include "KivoEngines/Image/TiffCodec.h"

#include "KivoEngines/Image/ImageConversionError.h"
#include "KivoEngines/Image/ImagePixelBudget.h"
#include "KivoEngines/Image/LargeImage.h"
#include "KivoEngines/Image/TiffMemoryFile.h"

#include <QtGui/QTransform>

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace kivo {

namespace {

// libtiff's RGBA reader handles orientations 5 to 8 as flips only; what is
// left is a swap of rows and columns: across the main diagonal for 5 and 7,
// across the other diagonal for 6 and 8.
QImage finishOrientation(const QImage& image, uint16_t orientation)
{
    // Maps (x, y) to (y, x); a 40 x 30 raster comes out 30 x 40.
    if (orientation == ORIENTATION_LEFTTOP || orientation == ORIENTATION_RIGHTBOT)
        return image.transformed(QTransform(0, 1, 1, 0, 0, 0));
    // Maps (x, y) to (-y, -x), which transformed() shifts back into view: in a 40 x 30 raster the
    // pixel (0, 0) lands at (29, 39).
    if (orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_LEFTBOT)
        return image.transformed(QTransform(0, -1, -1, 0, 0, 0));
    return image;
}

}

namespace TiffCodec {

bool hasSignature(std::string_view bytes)
{
    return bytes.size() >= 4 && (std::memcmp(bytes.data(), "II*\0", 4) == 0 || std::memcmp(bytes.data(), "MM\0*", 4) == 0
        || std::memcmp(bytes.data(), "II+\0", 4) == 0 || std::memcmp(bytes.data(), "MM\0+", 4) == 0);
}

std::optional<QSize> declaredSize(std::string_view bytes)
{
    if (!hasSignature(bytes))
        return std::nullopt;
    TiffMemoryFile file { bytes };
    TiffHandle tiff = openTiffMemory(file, "rm");
    uint32_t width = 0;
    uint32_t height = 0;
    if (!tiff || !TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        return std::nullopt;
    // QSize holds ints, so a side of 4,000,000,000 is reported as 2,147,483,647 rather than
    // wrapping to a negative.
    return QSize(int(std::min<uint32_t>(width, INT32_MAX)), int(std::min<uint32_t>(height, INT32_MAX)));
}

QImage decode(std::string_view bytes, const std::string& fileName)
{
    if (!hasSignature(bytes))
        throw ImageConversionError::unreadable(fileName);
    TiffMemoryFile file { bytes };
    TiffHandle tiff = openTiffMemory(file, "rm");
    uint32_t width = 0;
    uint32_t height = 0;
    if (!tiff || !TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        throw ImageConversionError::unreadable(fileName);
    // Comes before the allocation and the casts to int, both of which rely on bounded sides.
    if (!ImagePixelBudget::allows(width, height))
        throw ImageConversionError::unreadable(fileName);
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff.get(), message))
        throw ImageConversionError::unreadable(fileName);

    uint16_t extraSampleCount = 0;
    uint16_t* extraSamples = nullptr;
    bool hasAlpha = TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraSampleCount, &extraSamples) && extraSampleCount > 0;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);

    // The RGBA reader gives premultiplied R, G, B, A bytes (associated alpha).
    QImage image = LargeImage::create(int(width), int(height), hasAlpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888);
    // libtiff packs the pixels with no gap between rows, so a padded scan line would shear the
    // picture.
    if (image.isNull() || image.bytesPerLine() != qsizetype(width) * 4)
        throw ImageConversionError::unreadable(fileName);
    // The last argument, 0, lets libtiff carry on past damaged data instead of stopping at the
    // first error.
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, reinterpret_cast<uint32_t*>(image.bits()), ORIENTATION_TOPLEFT, 0))
        throw ImageConversionError::unreadable(fileName);
    return finishOrientation(image, orientation);
}

std::string encode(const QImage& source, const std::string& fileName)
{
    if (source.isNull() || !ImagePixelBudget::allows(source.width(), source.height()))
        throw ImageConversionError::encodeFailed(fileName);
    bool hasAlpha = source.hasAlphaChannel();
    QImage pixels = source.convertToFormat(hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (pixels.isNull())
        throw ImageConversionError::encodeFailed(fileName);

    // Declared before the handle so that they are destroyed after it: closing can still write
    // through `file` into `out`.
    std::string out;
    TiffMemoryFile file;
    file.output = &out;
    TiffHandle tiff = openTiffMemory(file, "w");
    if (!tiff)
        throw ImageConversionError::encodeFailed(fileName);
    TIFF* t = tiff.get();
    setTiffRgbLayout(t, pixels.width(), pixels.height(), hasAlpha);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Qt counts dots per metre, the tags here per centimetre: 11811 becomes 118.11.
    if (pixels.dotsPerMeterX() > 0 && pixels.dotsPerMeterY() > 0) {
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, float(pixels.dotsPerMeterX() / 100.0));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, float(pixels.dotsPerMeterY() / 100.0));
    }
    if (!writeTiffRgbRows(t, pixels))
        throw ImageConversionError::encodeFailed(fileName);
    // Closing flushes what libtiff still holds, so `out` is complete from here on.
    tiff.reset();
    if (out.empty())
        throw ImageConversionError::encodeFailed(fileName);
    return out;
}

}

}
