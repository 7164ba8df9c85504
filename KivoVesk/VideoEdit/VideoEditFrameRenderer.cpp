#include "KivoVesk/VideoEdit/VideoEditFrameRenderer.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// One box pass along the rows of a plane, edges clamped: each value becomes the
// mean of the 2 * half + 1 values around it.
void boxRows(float* plane, int width, int height, int half, std::vector<float>& line)
{
    const float scale = 1.0f / static_cast<float>(2 * half + 1);
    for (int y = 0; y < height; ++y) {
        float* row = plane + static_cast<std::size_t>(y) * width;
        float sum = row[0] * static_cast<float>(half + 1);
        for (int i = 1; i <= half; ++i)
            sum += row[std::min(i, width - 1)];
        for (int x = 0; x < width; ++x) {
            line[static_cast<std::size_t>(x)] = sum * scale;
            sum += row[std::min(x + half + 1, width - 1)] - row[std::max(x - half, 0)];
        }
        std::copy_n(line.data(), width, row);
    }
}

// The same down the columns, a whole row of running sums at a time, so the
// plane is read row by row (and the inner loops vectorize).
void boxColumns(float* plane, int width, int height, int half, std::vector<float>& sums, std::vector<float>& out)
{
    const float scale = 1.0f / static_cast<float>(2 * half + 1);
    const auto row = [&](int y) { return plane + static_cast<std::size_t>(std::clamp(y, 0, height - 1)) * width; };
    for (int x = 0; x < width; ++x)
        sums[static_cast<std::size_t>(x)] = row(0)[x] * static_cast<float>(half + 1);
    for (int i = 1; i <= half; ++i) {
        const float* r = row(i);
        for (int x = 0; x < width; ++x)
            sums[static_cast<std::size_t>(x)] += r[x];
    }
    for (int y = 0; y < height; ++y) {
        float* target = out.data() + static_cast<std::size_t>(y) * width;
        const float* entering = row(y + half + 1);
        const float* leaving = row(y - half);
        for (int x = 0; x < width; ++x) {
            target[x] = sums[static_cast<std::size_t>(x)] * scale;
            sums[static_cast<std::size_t>(x)] += entering[x] - leaving[x];
        }
    }
    std::copy(out.begin(), out.end(), plane);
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
    // Three box passes of this width approach a Gaussian of standard deviation radius / 2.
    const double sigma = radius / 2;
    const int half = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    std::vector<float> line(static_cast<std::size_t>(w)), sums(static_cast<std::size_t>(w)), scratch(planeSize);
    for (int channel = 0; channel < 3; ++channel) {
        float* plane = data.data() + channel * planeSize;
        for (int pass = 0; pass < 3; ++pass) {
            boxRows(plane, w, h, half, line);
            boxColumns(plane, w, h, half, sums, scratch);
        }
    }
    QImage out(patch.size(), QImage::Format_RGB32);
    for (int y = 0; y < patch.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        const std::size_t at = static_cast<std::size_t>(y + margin) * w + margin;
        for (int x = 0; x < patch.width(); ++x)
            row[x] = qRgb(std::lround(data[at + x]), std::lround(data[planeSize + at + x]), std::lround(data[2 * planeSize + at + x]));
    }
    return out;
}

QImage VideoEditFrameRenderer::render(const QImage& frame, const std::vector<VideoBlurRegion>& activeBlurs, const QRectF& crop, QSize renderSize)
{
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
    QImage result = patches.empty() && cropPixels == source.rect() ? source : source.copy(cropPixels);
    if (!patches.empty()) {
        QPainter painter(&result);
        for (const auto& [patch, blurred] : patches)
            painter.drawImage(patch.topLeft() - cropPixels.topLeft(), blurred);
    }
    if (renderSize == result.size())
        return result;
    return result.scaled(renderSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}
