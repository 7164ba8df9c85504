#pragma once

#include "KivoEngines/Image/ImageFormat.h"

#include <QtGui/QImage>

#include <filesystem>
#include <optional>
#include <string>

namespace kivo {

// The one place where image files become bitmaps and bitmaps become files.
// Stateless; every call runs to completion on the calling thread, any thread.
// Errors: ImageToolError, and ImageConversionError from the SVG rasteriser,
// the flattening onto white and the WebP writer, passed through unchanged; a
// file that cannot be written is a FileWriteError that says why.
namespace ImageToolIO {

// Reads the first image of a file in any format we decode (PNG, JPEG, HEIC,
// AVIF, WebP, TIFF, GIF, and what Qt reads, such as BMP), or rasterises an
// SVG. The EXIF orientation is applied. With `maxPixelSize`, the longer side
// of the result is at most that (never enlarged). Files declaring more than
// 65,536 pixels a side or 2^28 pixels are refused before decoding.
QImage read(const std::filesystem::path& url, std::optional<int> maxPixelSize = std::nullopt);

// Writes the image in `format` to `url`, creating or replacing it through a
// staging file: on failure any old file stays whole and no partial file is
// left. Without a quality the family preference for the format is used (0.9
// for formats without one). Formats without alpha get white behind.
void write(const QImage& image, ImageFormat format, std::optional<double> quality, const std::filesystem::path& url);

// Metadata the encoder itself writes beside the pixels, where only it can:
// the EXIF block (TIFF-structured, no "Exif" lead) into HEIC and AVIF, the
// XMP packet into HEIC, AVIF and PDF. Other formats ignore both; metadata for them is added
// to the encoded bytes afterwards (ImageMetadataCarry).
struct EncoderMetadata {
    std::string exif;
    std::string xmp;
};

// The bytes write() would put in the file; `fileName` only names errors.
std::string encode(const QImage& image, ImageFormat format, std::optional<double> quality, const std::string& fileName,
    const EncoderMetadata& metadata = {});

// The image drawn at exactly width x height; the same image when it already
// has that size. Throws invalidOptions ("The requested image dimensions are
// too large.") outside 1...65536 per side or above 2^28 pixels.
QImage resize(const QImage& image, int width, int height);

// The quality write() uses when none is given.
double defaultQuality(ImageFormat format);

// Whether this machine can encode the format (HEIC and AVIF need libheif's
// encoder plugins).
bool canEncode(ImageFormat format);

}

}
