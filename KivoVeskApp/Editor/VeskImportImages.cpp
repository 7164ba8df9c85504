/*
 * Turns encoded bytes, files or dropped data into images. Bytes are decoded upright and then
 * scaled down, with decoding failures reported as one error type; files go through
 * ImageToolIO::read under the same pixel limit. Dropped data takes one of these two routes, local
 * files first.
 */
#include "KivoVeskApp/Editor/VeskImportImages.h"

#include "KivoEngines/Image/ExifOrientation.h"
#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoEngines/Image/JpegCodec.h"
#include "KivoEngines/Image/PngCodec.h"
#include "KivoEngines/Image/TiffCodec.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

QImage decodedUpright(std::string_view bytes)
{
    // The leading bytes pick the codec, not a MIME type or file extension; whatever matches no
    // signature is left to Qt's own readers.
    if (PngCodec::hasSignature(bytes)) {
        const auto exif = PngCodec::exifBlock(bytes);
        return ExifOrientation::applied(PngCodec::decode(bytes), exif ? ExifOrientation::fromExifBlock(*exif) : 1);
    }
    if (JpegCodec::hasSignature(bytes))
        return ExifOrientation::applied(JpegCodec::decode(bytes), ExifOrientation::fromJpeg(bytes));
    if (TiffCodec::hasSignature(bytes))
        return TiffCodec::decode(bytes); // orientation applied while reading
    return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
}

QImage withinImportLimit(QImage image)
{
    const int longer = std::max(image.width(), image.height());
    if (longer <= importMaxPixelSize)
        return image;
    // A 10000 x 5000 image gets the factor 0.8192 and becomes 8192 x 4096. The floor of 1 keeps a
    // 20000 x 1 image from rounding to zero height.
    const double factor = double(importMaxPixelSize) / longer;
    const QSize target(std::max(1, int(std::lround(image.width() * factor))),
        std::max(1, int(std::lround(image.height() * factor))));
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}

QImage decodeImportImage(std::string_view bytes)
{
    QImage image;
    try {
        image = decodedUpright(bytes);
    } catch (const std::exception&) {
        throw VeskImportError::fileReadCorruptFile();
    }
    // QImage::fromData reports failure with a null image instead of throwing, so the catch above
    // does not cover it.
    if (image.isNull())
        throw VeskImportError::fileReadCorruptFile();
    image = withinImportLimit(std::move(image));
    if (image.isNull())
        throw VeskImportError::fileReadCorruptFile();
    return image;
}

std::vector<QImage> readImportImageFiles(const std::vector<std::filesystem::path>& files)
{
    std::vector<QImage> images;
    for (const auto& file : files)
        images.push_back(ImageToolIO::read(file, importMaxPixelSize));
    return images;
}

std::vector<QImage> readImportImages(const QMimeData& data)
{
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : data.urls()) {
        // URLs that are not local files are skipped, so a drop naming only web addresses can still
        // supply its image data below.
        if (url.isLocalFile())
            files.emplace_back(url.toLocalFile().toStdString());
    }
    if (!files.empty())
        return readImportImageFiles(files);
    for (const char* type : { "image/png", "image/tiff" }) {
        // The first format present decides: PNG data that fails to decode throws, and TIFF is not
        // tried.
        if (data.hasFormat(QString::fromLatin1(type))) {
            const QByteArray bytes = data.data(QString::fromLatin1(type));
            return { decodeImportImage(std::string_view(bytes.constData(), std::size_t(bytes.size()))) };
        }
    }
    return {};
}

}
