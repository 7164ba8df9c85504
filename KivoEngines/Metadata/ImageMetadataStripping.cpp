/*
 * Removes metadata from a picture held in memory and returns the new file's bytes. The leading
 * bytes alone choose the way, never the file name, which here only labels errors. JPEG, PNG and
 * TIFF go to their own strippers, GIF and ISO media files to exiftool, and BMP is decoded and
 * encoded afresh.
 */
#include "KivoEngines/Metadata/ImageMetadataStripping.h"

#include "KivoEngines/Image/ImageFormat.h"
#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoEngines/Metadata/MetadataError.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>

#include <cstring>

namespace kivo {

namespace {

enum class StrippedImageType { jpeg, png, gif, tiff, bmp, isoMedia, unknown };

// Lengths are passed explicitly because some signatures contain NUL bytes, and the size is checked
// before comparing, so short or empty input ends as unknown. ISO media files begin with a
// four-byte box size, hence "ftyp" at offset 4.
StrippedImageType strippedImageType(const std::string& bytes)
{
    auto starts = [&](const char* magic, std::size_t length, std::size_t at = 0) {
        return bytes.size() >= at + length && std::memcmp(bytes.data() + at, magic, length) == 0;
    };
    if (starts("\xFF\xD8\xFF", 3))
        return StrippedImageType::jpeg;
    if (starts("\x89PNG\r\n\x1A\n", 8))
        return StrippedImageType::png;
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return StrippedImageType::gif;
    if (starts("II*\0", 4) || starts("MM\0*", 4))
        return StrippedImageType::tiff;
    if (starts("BM", 2))
        return StrippedImageType::bmp;
    if (starts("ftyp", 4, 4))
        return StrippedImageType::isoMedia;
    return StrippedImageType::unknown;
}

// A BMP holds no descriptive metadata, but the frame rewrite that other
// platforms give it also proves it decodes: decode it and write it again.
std::string strippedBmp(const std::string& bytes, const std::string& fileName)
{
    // Borrows the bytes without copying; they outlive the reader, which is done before this
    // function returns.
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "bmp");
    QImage image = reader.read();
    if (image.isNull())
        throw MetadataError::unreadable(fileName);
    return ImageToolIO::encode(image, ImageFormat::bmp, std::nullopt, fileName);
}

}

std::string stripImageMetadata(const std::string& bytes, const std::string& fileName)
{
    switch (strippedImageType(bytes)) {
    case StrippedImageType::jpeg:
        return stripJpegMetadata(bytes, fileName);
    case StrippedImageType::png:
        return stripPngMetadata(bytes, fileName);
    case StrippedImageType::tiff:
        return stripTiffMetadata(bytes, fileName);
    case StrippedImageType::bmp:
        return strippedBmp(bytes, fileName);
    case StrippedImageType::gif:
    case StrippedImageType::isoMedia:
        // Depends on an installed program: without exiftool this throws removalFailed, and past
        // its time limit tookTooLong.
        return stripMetadataWithExiftool(bytes, fileName);
    case StrippedImageType::unknown:
        break;
    }
    // Reached only for an unknown signature, since each other case returns.
    throw MetadataError::unreadable(fileName);
}

}
