/*
 * Makes the mosaic for one redaction by drawing the image layers around it into an sRGB bitmap and
 * pixelating that. The shared cache is asked first; on a miss the tile is sampled, pixelated,
 * cropped to the target and stored. The black tile stands in wherever there is too little image to
 * work with, and it is returned without being stored.
 */
#include "KivoVesk/VeskRenderer.h"

#include "KivoVesk/RedactionRenderer.h"
#include "KivoVesk/RedactionTileCache.h"

#include <QtGui/QColorSpace>
#include <QtGui/QPainter>

#include <cmath>

namespace kivo::VeskRenderer {

QImage redactionTile(const VeskRect& r, const std::vector<ImageLayer>& layers, const VeskStyle& style)
{
    // This grows to the bounding box of the whole frames that meet the target, not just of their
    // overlap with it.
    VeskRect covered = VeskRect::null();
    for (const ImageLayer& layer : layers) {
        if (layer.frame.intersects(r))
            covered = covered.united(layer.frame);
    }
    // Nothing to pixelate, or less than one block of image: hide the area outright.
    if (covered.isNull())
        return RedactionRenderer::blackTile();
    const double s = RedactionRenderer::normalizedStrength(style.strength);
    if (s > covered.width() || s > covered.height())
        return RedactionRenderer::blackTile();

    const VeskRect sample = RedactionRenderer::sampleRect(r, covered, s);
    const std::string key = RedactionRenderer::tileKey(layers, r, sample, s);
    RedactionTileCache& cache = RedactionTileCache::shared();
    if (auto cached = cache.object(key))
        return *cached;

    // The sample at one pixel per point, top row first.
    const int width = std::max(int(std::ceil(sample.width())), 1);
    const int height = std::max(int(std::ceil(sample.height())), 1);
    QImage bitmap(width, height, QImage::Format_RGBA8888_Premultiplied);
    // QImage is null when its memory cannot be had, and a painter could not begin on it.
    if (bitmap.isNull())
        return RedactionRenderer::blackTile();
    bitmap.fill(Qt::transparent);
    bitmap.setColorSpace(QColorSpace(QColorSpace::SRgb));
    {
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Rounding up leaves more pixels than points, so the drawing is stretched to fill them: a
        // sample 10.5 wide gets 11 pixels at a scale of 11 / 10.5.
        painter.scale(width / sample.width(), height / sample.height());
        painter.translate(-sample.minX(), -sample.minY());
        for (const ImageLayer& layer : layers) {
            if (!layer.frame.intersects(sample) || layer.image.isNull())
                continue;
            QImage image = layer.image;
            if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
                image = image.convertedToColorSpace(QColorSpace(QColorSpace::SRgb));
            painter.drawImage(layer.frame.standardized().toQRectF(), image);
        }
    }
    QImage tile = RedactionRenderer::makeTile(bitmap, s);

    // The target's offset and size are converted from points to sample pixels. The intersection
    // matters because QImage::copy fills whatever lies outside the tile with transparent pixels.
    if (!(sample == r)) {
        // Only the part of the sample that the target covers.
        const VeskRect crop = VeskRect((r.minX() - sample.minX()) * width / sample.width(),
            (r.minY() - sample.minY()) * height / sample.height(), r.width() * width / sample.width(),
            r.height() * height / sample.height())
                                  .integral()
                                  .intersected(VeskRect(0, 0, tile.width(), tile.height()));
        if (crop.isNull() || crop.isEmpty())
            return RedactionRenderer::blackTile();
        tile = tile.copy(int(crop.minX()), int(crop.minY()), int(crop.width()), int(crop.height()));
    }
    // The cost is four bytes a pixel, widened before multiplying: a 100 × 50 tile counts 20000.
    cache.setObject(key, tile, std::int64_t(tile.width()) * tile.height() * 4);
    return tile;
}

}
