/*
 * Measures, renders, encodes and fingerprints images with functions that keep no state between
 * calls. A document meets documentPixelSize first, which tests its layers and then the scaled
 * output; renderThumbnail uses it as a gate, so its divisions by the output size work on positive,
 * finite numbers. thumbnailPNG renders only when the caller brings no thumbnail, and reports a
 * codec failure as invalidImage. contentHash stands apart: it takes a plain image and shares only
 * the pixel limit check.
 */
#include "KivoVeskApp/Recent/VeskRecentThumbnail.h"

#include "KivoVeskApp/Recent/VeskRecentError.h"

#include "KivoEngines/Image/PngCodec.h"
#include "KivoVesk/VeskDrawContext.h"
#include "KivoVesk/VeskRenderer.h"

#include <QtCore/QCryptographicHash>
#include <QtGui/QColorSpace>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace kivo::VeskRecentThumbnail {

bool isValidPixelSize(std::int64_t width, std::int64_t height, std::int64_t limit)
{
    // Height is tested before the division, so zero never divides. Rounding down lets nothing over
    // the limit through: with limit 100 and height 30, width may be 3 (90 pixels) but not 4 (120).
    return width >= 1 && height >= 1 && width <= limit / height;
}

double documentScale(const VeskDocument& document)
{
    for (const auto& layer : document.layers) {
        double frameWidth = layer.frame.width();
        // The negated test also skips a NaN width, which a plain "<= 0" would let through.
        if (!(frameWidth > 0))
            continue;
        // One dense layer decides for the whole document: 300 pixels in a 200 point frame is
        // exactly 1.5 and gives 2, while 299 pixels leaves the choice to the next layer.
        if (double(layer.image.width()) / frameWidth >= 1.5)
            return 2;
    }
    return 1;
}

std::optional<VeskPixelSize> documentPixelSize(const VeskDocument& document)
{
    if (document.layers.empty())
        return std::nullopt;
    for (const auto& layer : document.layers) {
        if (!isValidPixelSize(layer.image.width(), layer.image.height()))
            return std::nullopt;
    }
    const double scale = documentScale(document);
    const VeskSize size = document.outputSize();
    const double width = std::ceil(scale * size.width);
    const double height = std::ceil(scale * size.height);
    const double limit = double(maximumPixels);
    // Checked while still doubles, because converting NaN or an out-of-range double to an integer
    // is undefined. Both sides can pass here and their product still be too large, hence the
    // second check below.
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0) || width > limit
        || height > limit)
        return std::nullopt;
    VeskPixelSize result { std::int64_t(width), std::int64_t(height) };
    if (!isValidPixelSize(result.width, result.height))
        return std::nullopt;
    return result;
}

QImage renderThumbnail(const VeskDocument& document)
{
    if (!documentPixelSize(document))
        throw VeskRecentError(VeskRecentError::Case::invalidImage);
    QImage bitmap(thumbnailPixels, thumbnailPixels, QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull())
        throw VeskRecentError(VeskRecentError::Case::invalidImage);
    bitmap.fill(Qt::transparent);
    bitmap.setColorSpace(QColorSpace(QColorSpace::SRgb));

    const VeskSize size = document.outputSize();
    // The larger ratio fills the square and lets the other side run over: a 200 x 100 output gives
    // max(0.5, 1) = 1 and is drawn 200 wide.
    const double s = std::max(thumbnailPixels / size.width, thumbnailPixels / size.height);
    {
        QPainter painter(&bitmap);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        QPainterPath corners;
        corners.addRoundedRect(QRectF(0, 0, thumbnailPixels, thumbnailPixels), 16, 16);
        painter.setClipPath(corners);
        // A bitmap counts y upward for shadows; user space is points, y downward,
        // the output's top-left at the top-left of the centred, scaled area.
        VeskDrawContext context(painter, VeskDrawContext::BaseSpace::yUp);
        // Moving before scaling keeps the offset in thumbnail pixels. For the 200 x 100 output it
        // is (100 - 200) / 2 = -50, so 50 pixels are cut off at the left and at the right.
        context.translate((thumbnailPixels - size.width * s) / 2, (thumbnailPixels - size.height * s) / 2);
        context.scale(s, s);
        VeskRenderer::draw(document, context, false);
    }
    if (bitmap.isNull())
        throw VeskRecentError(VeskRecentError::Case::invalidImage);
    return bitmap;
}

std::string thumbnailPNG(const VeskDocument& document, const std::optional<QImage>& thumbnail)
{
    QImage image = thumbnail ? *thumbnail : renderThumbnail(document);
    if (image.isNull())
        throw VeskRecentError(VeskRecentError::Case::invalidImage);
    try {
        return PngCodec::encode(image, "thumbnail.png");
    } catch (const std::exception&) {
        throw VeskRecentError(VeskRecentError::Case::invalidImage);
    }
}

std::optional<std::string> contentHash(const QImage& source)
{
    const std::int64_t width = source.width();
    const std::int64_t height = source.height();
    if (source.isNull() || !isValidPixelSize(width, height))
        return std::nullopt;
    QImage image = source;
    const QColorSpace srgb(QColorSpace::SRgb);
    // An untagged image keeps its numbers, so it hashes like the same pixels tagged sRGB.
    if (image.colorSpace().isValid() && image.colorSpace() != srgb)
        image = image.convertedToColorSpace(srgb);
    image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull() || image.width() != width || image.height() != height)
        return std::nullopt;

    QCryptographicHash hash(QCryptographicHash::Sha256);
    auto addSize = [&](std::uint64_t value) {
        char bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = char((value >> (56 - 8 * i)) & 0xff);
        hash.addData(QByteArrayView(bytes, 8));
    };
    // The size goes in first so that equal bytes in another shape differ: 2 x 8 and 4 x 4 images
    // both have 64 bytes of pixels.
    addSize(std::uint64_t(width));
    addSize(std::uint64_t(height));
    // Only the pixel bytes of a row are hashed, since a scan line may be longer than its pixels
    // and the rest is not part of the picture.
    const qsizetype rowBytes = qsizetype(4 * width);
    for (int y = 0; y < image.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)), rowBytes));
    return "v2:" + hash.result().toHex().toStdString();
}

}
