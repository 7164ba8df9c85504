#include "KivoVesk/VideoEdit/VideoEditFrameRenderer.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// One box pass along rows (horizontal) or columns over 4-channel pixels.
void boxPass(std::vector<float>& data, int width, int height, int half, bool horizontal)
{
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    std::vector<float> line(static_cast<std::size_t>(length) * 4);
    const float scale = 1.0f / static_cast<float>(2 * half + 1);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float* {
            i = std::clamp(i, 0, length - 1);
            int x = horizontal ? i : l, y = horizontal ? l : i;
            return &data[(static_cast<std::size_t>(y) * width + x) * 4];
        };
        float sum[4] = { 0, 0, 0, 0 };
        for (int i = -half; i <= half; ++i)
            for (int c = 0; c < 4; ++c)
                sum[c] += at(i)[c];
        for (int i = 0; i < length; ++i) {
            for (int c = 0; c < 4; ++c)
                line[static_cast<std::size_t>(i) * 4 + c] = sum[c] * scale;
            const float* out = at(i - half);
            const float* in = at(i + half + 1);
            for (int c = 0; c < 4; ++c)
                sum[c] += in[c] - out[c];
        }
        for (int i = 0; i < length; ++i)
            std::copy_n(&line[static_cast<std::size_t>(i) * 4], 4, at(i));
    }
}

}

double VideoEditFrameRenderer::blurRadius(QSize frame)
{
    return std::max(std::min(frame.width(), frame.height()) * 0.018, 18.0);
}

QRect VideoEditFrameRenderer::pixelRect(const QRectF& unit, QSize frame)
{
    QRectF r(unit.x() * frame.width(), unit.y() * frame.height(), unit.width() * frame.width(), unit.height() * frame.height());
    return r.toAlignedRect().intersected(QRect(QPoint(0, 0), frame));
}

QImage VideoEditFrameRenderer::blurredPatch(const QImage& frame, const QRect& patch, double radius)
{
    // Read a margin of three radii around the patch (clamped at the frame's edges) so its border blurs as the frame does.
    const int margin = static_cast<int>(std::ceil(radius * 3));
    const QRect area = patch.adjusted(-margin, -margin, margin, margin);
    const int w = area.width(), h = area.height();
    std::vector<float> data(static_cast<std::size_t>(w) * h * 4);
    const QImage source = frame.format() == QImage::Format_RGB32 ? frame : frame.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const int sy = std::clamp(area.y() + y, 0, source.height() - 1);
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(sy));
        for (int x = 0; x < w; ++x) {
            const QRgb p = row[std::clamp(area.x() + x, 0, source.width() - 1)];
            float* d = &data[(static_cast<std::size_t>(y) * w + x) * 4];
            d[0] = qRed(p);
            d[1] = qGreen(p);
            d[2] = qBlue(p);
            d[3] = 255;
        }
    }
    // Three box passes of this width approach a Gaussian of standard deviation radius / 2.
    const double sigma = radius / 2;
    const int half = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(data, w, h, half, true);
        boxPass(data, w, h, half, false);
    }
    QImage out(patch.size(), QImage::Format_RGB32);
    for (int y = 0; y < patch.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < patch.width(); ++x) {
            const float* d = &data[(static_cast<std::size_t>(y + margin) * w + x + margin) * 4];
            row[x] = qRgb(std::lround(d[0]), std::lround(d[1]), std::lround(d[2]));
        }
    }
    return out;
}

QImage VideoEditFrameRenderer::render(const QImage& frame, const std::vector<VideoBlurRegion>& activeBlurs, const QRectF& crop, QSize renderSize)
{
    QImage result = frame.convertToFormat(QImage::Format_RGB32);
    const double radius = blurRadius(frame.size());
    {
        QPainter painter(&result);
        for (const auto& region : activeBlurs) {
            if (region.rect.width() <= 0 || region.rect.height() <= 0)
                continue;
            const QRect patch = pixelRect(region.rect, frame.size());
            if (patch.isEmpty())
                continue;
            painter.drawImage(patch.topLeft(), blurredPatch(frame, patch, radius));
        }
    }
    const QRect cropPixels = pixelRect(crop, frame.size());
    if (cropPixels == result.rect() && renderSize == result.size())
        return result;
    return result.copy(cropPixels).scaled(renderSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}
