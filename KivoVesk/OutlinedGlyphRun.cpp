#include "KivoVesk/OutlinedGlyphRun.h"

#include "KivoVesk/CoverageDilation.h"
#include "KivoVesk/VeskFonts.h"

#include <QtGui/QGlyphRun>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kivo::OutlinedGlyphRun {

namespace {

// Text with fewer pixels to its em than this is outlined on a finer grid, up to
// maximumDetail cells a pixel each way.
constexpr double detailedPixelsPerEm = 20;
constexpr int maximumDetail = 4;

struct PremultipliedColour {
    float red = 0, green = 0, blue = 0, alpha = 0; // 0...255, premultiplied
};

PremultipliedColour premultipliedColour(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    const float alpha = float(rgb.alphaF());
    return { float(rgb.redF()) * alpha * 255, float(rgb.greenF()) * alpha * 255, float(rgb.blueF()) * alpha * 255,
        alpha * 255 };
}

// The glyphs over their outline, as two source-over fills would leave them on
// transparency: text at its coverage, and the outline's band showing where the
// text lets it through.
QImage composedOutlinedText(const QImage& text, const QImage& band, const QColor& textColor,
    const QColor& outlineColor)
{
    const PremultipliedColour t = premultipliedColour(textColor);
    const PremultipliedColour o = premultipliedColour(outlineColor);
    QImage result(text.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < text.height(); ++y) {
        const std::uint8_t* textRow = text.constScanLine(y);
        const std::uint8_t* bandRow = band.constScanLine(y);
        QRgb* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < text.width(); ++x) {
            if (textRow[x] == 0 && bandRow[x] == 0) {
                out[x] = 0;
                continue;
            }
            const float c = textRow[x] / 255.0f;
            const float s = bandRow[x] / 255.0f * (1 - t.alpha / 255 * c);
            auto channel = [&](float text, float outline) { return int(text * c + outline * s + 0.5f); };
            out[x] = qRgba(channel(t.red, o.red), channel(t.green, o.green), channel(t.blue, o.blue),
                channel(t.alpha, o.alpha));
        }
    }
    return result;
}

// The band a stroke of the radius along the edges covers, from the shape grown
// outward and its outside grown inward: grown less what stays inside the shrunk
// shape. Text the fill fully hides needs only the grown shape.
QImage outlineBand(const QImage& coverage, double radius, bool textHidesInside)
{
    QImage grown = CoverageDilation::dilated(coverage, radius);
    if (textHidesInside)
        return grown;
    QImage outside(coverage.size(), QImage::Format_Alpha8);
    for (int y = 0; y < coverage.height(); ++y) {
        const std::uint8_t* in = coverage.constScanLine(y);
        std::uint8_t* out = outside.scanLine(y);
        for (int x = 0; x < coverage.width(); ++x)
            out[x] = std::uint8_t(255 - in[x]);
    }
    const QImage outsideGrown = CoverageDilation::dilated(outside, radius);
    for (int y = 0; y < grown.height(); ++y) {
        std::uint8_t* row = grown.scanLine(y);
        const std::uint8_t* inward = outsideGrown.constScanLine(y);
        for (int x = 0; x < grown.width(); ++x)
            row[x] = std::uint8_t(std::max(int(row[x]) + int(inward[x]) - 255, 0));
    }
    return grown;
}

QImage coveragePlane(const QPainterPath& glyphs, const QTransform& toPlane, QSize size)
{
    // Drawn in the raster engine's own pixel format, whose fills are several
    // times faster than into an 8-bit alpha image, and the alpha then taken out.
    QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(0);
    {
        QPainter fill(&drawn);
        fill.setRenderHint(QPainter::Antialiasing, true);
        fill.setTransform(toPlane);
        fill.fillPath(glyphs, Qt::white);
    }
    QImage plane(size, QImage::Format_Alpha8);
    for (int y = 0; y < size.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        std::uint8_t* out = plane.scanLine(y);
        for (int x = 0; x < size.width(); ++x)
            out[x] = std::uint8_t(qAlpha(in[x]));
    }
    return plane;
}

// Each pixel the mean of its detail × detail cells.
QImage averagedDown(const QImage& fine, int detail)
{
    QImage result(fine.width() / detail, fine.height() / detail, QImage::Format_Alpha8);
    const int cells = detail * detail;
    for (int y = 0; y < result.height(); ++y) {
        std::uint8_t* out = result.scanLine(y);
        for (int x = 0; x < result.width(); ++x) {
            int sum = 0;
            for (int fy = 0; fy < detail; ++fy) {
                const std::uint8_t* in = fine.constScanLine(y * detail + fy) + x * detail;
                for (int fx = 0; fx < detail; ++fx)
                    sum += in[fx];
            }
            out[x] = std::uint8_t((sum + cells / 2) / cells);
        }
    }
    return result;
}

}

void draw(QPainter& painter, QPointF origin, const QGlyphRun& run, const QColor& textColor,
    const QColor& outlineColor, double outlineWidth, const QRectF& visible)
{
    const QPainterPath glyphs = VeskFonts::glyphOutline(run, origin, visible);
    if (glyphs.isEmpty())
        return;
    const QTransform toDevice = painter.deviceTransform();
    // An even scale (and any turn) changes lengths by the root of the determinant.
    const double scale = std::sqrt(std::fabs(toDevice.determinant()));
    const double radius = std::max(outlineWidth, 0.0) * scale;
    const int room = int(std::ceil(radius)) + 2;
    QRect area = toDevice.mapRect(glyphs.controlPointRect()).toAlignedRect().adjusted(-room, -room, room, room);
    if (painter.device()->devType() == QInternal::Image)
        area = area.intersected(QRect(0, 0, painter.device()->width(), painter.device()->height()));
    if (area.isEmpty())
        return;

    const QTransform toArea = toDevice * QTransform::fromTranslate(-area.x(), -area.y());
    const QImage coverage = coveragePlane(glyphs, toArea, area.size());
    // A pixel holding both edges of a thin stem or gap no longer tells where
    // either lies: small text is grown on a finer grid, where its stems are
    // several cells wide, and brought back to pixels after.
    const double pixelsPerEm = run.rawFont().pixelSize() * scale;
    const int detail = std::clamp(int(std::ceil(detailedPixelsPerEm / std::max(pixelsPerEm, 1.0))), 1, maximumDetail);
    // Opaque text hides the band's inner half wherever the band is wider than a
    // pixel; below that, or through translucent text, the inner edge shows.
    const bool textHidesInside = textColor.alpha() == 255 && radius >= 1;
    QImage band;
    if (detail == 1) {
        band = outlineBand(coverage, radius, textHidesInside);
    } else {
        const QImage fine = coveragePlane(glyphs, toArea * QTransform::fromScale(detail, detail), area.size() * detail);
        band = averagedDown(outlineBand(fine, radius * detail, textHidesInside), detail);
    }
    const QImage picture = composedOutlinedText(coverage, band, textColor, outlineColor);

    // The picture is in device pixels: draw it with nothing between it and them.
    painter.save();
    painter.setWorldTransform(QTransform());
    painter.setWorldTransform(painter.deviceTransform().inverted());
    painter.drawImage(area.topLeft(), picture);
    painter.restore();
}

}
