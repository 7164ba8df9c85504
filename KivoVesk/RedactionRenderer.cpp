#include "KivoVesk/RedactionRenderer.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace kivo::RedactionRenderer {

namespace {

std::string number(double value)
{
    // Seventeen significant digits write every double back exactly, so two
    // different numbers never share a text.
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string rectangle(const VeskRect& rect)
{
    return number(rect.origin.x) + "," + number(rect.origin.y) + "," + number(rect.size.width) + ","
        + number(rect.size.height);
}

}

double normalizedStrength(double strength)
{
    const double finite = std::isfinite(strength) ? strength : 12.0;
    return std::min(std::max(finite, 6.0), 40.0);
}

VeskRect sampleRect(const VeskRect& r, const VeskRect& u, double strength)
{
    auto axis = [strength](double start, double size, double unionStart, double unionSize, double& outStart,
                    double& outSize) {
        if (size >= strength) {
            outStart = start;
            outSize = size;
            return;
        }
        outSize = std::min(unionSize, strength);
        double begin = start + size / 2 - outSize / 2;
        begin = std::max(begin, unionStart);
        begin = std::min(begin, unionStart + unionSize - outSize);
        outStart = begin;
    };
    VeskRect result;
    axis(r.minX(), r.width(), u.minX(), u.width(), result.origin.x, result.size.width);
    axis(r.minY(), r.height(), u.minY(), u.height(), result.origin.y, result.size.height);
    return result;
}

QImage makeTile(const QImage& image, double strength)
{
    const double s = normalizedStrength(strength);
    if (s <= image.width() && s <= image.height())
        return pixelate(image, s);
    QImage black(std::max(image.width(), 1), std::max(image.height(), 1), QImage::Format_RGBA8888_Premultiplied);
    black.fill(QColor(0, 0, 0, 255));
    return black;
}

QImage pixelate(const QImage& image, double strength)
{
    QImage bitmap = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const int width = bitmap.width();
    const int height = bitmap.height();
    if (width <= 0 || height <= 0)
        return bitmap;
    const int block = std::max(int(std::ceil(strength)), 1);
    const int columns = std::max(width / block, 1);
    const int rows = std::max(height / block, 1);

    for (int j = 0; j < rows; ++j) {
        const int y0 = int(std::int64_t(j) * height / rows);
        const int y1 = int(std::int64_t(j + 1) * height / rows);
        for (int i = 0; i < columns; ++i) {
            const int x0 = int(std::int64_t(i) * width / columns);
            const int x1 = int(std::int64_t(i + 1) * width / columns);
            std::uint64_t total[4] = { 0, 0, 0, 0 };
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* row = bitmap.constScanLine(y);
                for (int x = x0; x < x1; ++x) {
                    for (int c = 0; c < 4; ++c)
                        total[c] += row[4 * x + c];
                }
            }
            const std::uint64_t n = std::uint64_t(x1 - x0) * std::uint64_t(y1 - y0);
            std::uint8_t mean[4];
            for (int c = 0; c < 4; ++c)
                mean[c] = std::uint8_t(total[c] / n);
            for (int y = y0; y < y1; ++y) {
                std::uint8_t* row = bitmap.scanLine(y);
                for (int x = x0; x < x1; ++x)
                    std::copy(mean, mean + 4, row + 4 * x);
            }
        }
    }
    return bitmap;
}

std::string tileKey(const std::vector<ImageLayer>& layers, const VeskRect& target, const VeskRect& sample,
    double strength)
{
    std::string key;
    bool first = true;
    for (const ImageLayer& layer : layers) {
        if (!layer.frame.intersects(sample))
            continue;
        if (!first)
            key += ";";
        first = false;
        // The image's identity is its cacheKey: the serial number Qt gives each new
        // image data from one process-wide counter, with a count of writes below it.
        // A layer's image is never written to, so the value stays put for as long
        // as the layer holds the image; no later image gets the serial of a freed
        // one, which an address (reused by the allocator) cannot promise. Copies of
        // the layer share the data, the key and the pixels.
        key += layer.id.toString(QUuid::WithoutBraces).toStdString();
        key += ":";
        key += std::to_string(layer.image.cacheKey());
        key += ":";
        key += rectangle(layer.frame);
    }
    // Appended piece by piece: a chain of temporaries here makes g++ 12 at -O3
    // see a copy of impossible length (a false -Wstringop-overflow).
    for (const std::string& piece : { rectangle(target), rectangle(sample), number(strength)}) {
        key += '|';
        key += piece;
    }
    return key;
}

QImage blackTile()
{
    QImage black(1, 1, QImage::Format_RGBA8888_Premultiplied);
    black.fill(QColor(0, 0, 0, 255));
    return black;
}

}
