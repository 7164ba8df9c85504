/*
 * Turns a frame into its edited picture in 32-bit RGB: unit rectangles become pixel rectangles,
 * each active region is blurred into a patch of its own, and the patches are painted over a
 * cropped copy that is scaled last. All patches are made from the untouched frame before painting
 * starts, so overlapping regions don't blur each other's result. The functions share no state, and
 * the blur radius follows the whole frame's size, not that of the crop or the result.
 */
#include "KivoVesk/VideoEdit/VideoEditFrameRenderer.h"

#include "KivoVesk/VideoEdit/PlaneBoxBlur.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace kivo {

double VideoEditFrameRenderer::blurRadius(QSize frame)
{
    // The shorter side sets the radius, with a floor of 18 that holds up to 1000 pixels: 1280x720
    // gives 12.96 and so 18, while 1920x1080 gives 19.44.
    return std::max(std::min(frame.width(), frame.height()) * 0.018, 18.0);
}

QRect VideoEditFrameRenderer::pixelRect(const QRectF& unit, QSize frame)
{
    QRectF r(unit.x() * frame.width(), unit.y() * frame.height(), unit.width() * frame.width(), unit.height() * frame.height());
    // Rounding goes outward, so a pixel covered in part is taken whole: x 0.25 and width 0.5 on
    // 101 columns span 25.25 to 75.75 and become 51 columns from 25 on.
    return r.toAlignedRect().intersected(QRect(QPoint(0, 0), frame));
}

QImage VideoEditFrameRenderer::blurredPatch(const QImage& frame, const QRect& patch, double radius)
{
    // Read a margin of three radii around the patch (clamped at the frame's edges) so its border blurs as the frame does.
    const int margin = PlaneBoxBlur::margin(radius);
    const QRect area = patch.adjusted(-margin, -margin, margin, margin);
    const int w = area.width(), h = area.height();
    // One plane per colour channel.
    const std::size_t planeSize = static_cast<std::size_t>(w) * h;
    std::vector<float> data(planeSize * 3);
    const QImage source = frame.format() == QImage::Format_RGB32 ? frame : frame.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const int sy = std::clamp(area.y() + y, 0, source.height() - 1);
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(sy));
        float* red = &data[static_cast<std::size_t>(y) * w];
        float* green = red + planeSize;
        float* blue = green + planeSize;
        for (int x = 0; x < w; ++x) {
            const QRgb p = row[std::clamp(area.x() + x, 0, source.width() - 1)];
            red[x] = static_cast<float>(qRed(p));
            green[x] = static_cast<float>(qGreen(p));
            blue[x] = static_cast<float>(qBlue(p));
        }
    }
    PlaneBoxBlur blur;
    for (int channel = 0; channel < 3; ++channel)
        blur.blur(data.data() + channel * planeSize, w, h, PlaneBoxBlur::halfWidth(radius));
    QImage out(patch.size(), QImage::Format_RGB32);
    for (int y = 0; y < patch.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        // Skips the margin above and to the left, which was only read to feed the blur.
        const std::size_t at = static_cast<std::size_t>(y + margin) * w + margin;
        for (int x = 0; x < patch.width(); ++x)
            row[x] = qRgb(std::lround(data[at + x]), std::lround(data[planeSize + at + x]), std::lround(data[2 * planeSize + at + x]));
    }
    return out;
}

QImage VideoEditFrameRenderer::render(const QImage& frame, const std::vector<VideoBlurRegion>& activeBlurs, const QRectF& crop, QSize renderSize)
{
    // Converted once here, so blurredPatch finds RGB32 and doesn't convert the frame again for
    // each region.
    const QImage source = frame.format() == QImage::Format_RGB32 ? frame : frame.convertToFormat(QImage::Format_RGB32);
    const QRect cropPixels = pixelRect(crop, frame.size());
    const double radius = blurRadius(frame.size());
    // Only the part of each region that the crop keeps is blurred (its margin is
    // still read from the whole frame, so the pixels are the same).
    std::vector<std::pair<QRect, QImage>> patches;
    for (const auto& region : activeBlurs) {
        if (region.rect.width() <= 0 || region.rect.height() <= 0)
            continue;
        const QRect patch = pixelRect(region.rect, frame.size()).intersected(cropPixels);
        if (!patch.isEmpty())
            patches.emplace_back(patch, blurredPatch(source, patch, radius));
    }
    // A full crop with nothing to paint shares the frame's pixels; otherwise the painter gets a
    // copy of its own.
    QImage result = patches.empty() && cropPixels == source.rect() ? source : source.copy(cropPixels);
    if (!patches.empty()) {
        // Patches are placed relative to the crop: one at (120, 80) under a crop starting at (100,
        // 50) lands at (20, 30).
        QPainter painter(&result);
        for (const auto& [patch, blurred] : patches)
            painter.drawImage(patch.topLeft() - cropPixels.topLeft(), blurred);
    }
    if (renderSize == result.size())
        return result;
    return result.scaled(renderSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}
