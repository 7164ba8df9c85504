/*
 * Stateless helpers for fonts, colours, shapes, shadows, focus rings and tinted symbols. The shape
 * helpers return paths, which fillWithInnerBorder uses itself and callers can hand to drawShadow
 * or drawFocusRing. Functions that change the painter's state save and restore it. The shadow is
 * the longest route: the shape is rasterised to an alpha mask, blurred in two passes, coloured,
 * and drawn back as an image.
 */
#include "KivoDesign/KivoPaint.h"

#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaSymbolImage.h"

#include <QFile>
#include <QSvgRenderer>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kivo::KivoPaint {

QFont systemFont(double pointSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    // Design sizes are logical pixels; a point size would grow with the DPI a second time.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pointSize))));
    font.setWeight(weight);
    return font;
}

QColor withOpacity(QColor color, double opacity)
{
    // Multiplies the existing alpha rather than replacing it: a colour at 0.5 with opacity 0.6
    // ends at 0.3. The clamp keeps an opacity above 1 within the valid range.
    color.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

QPainterPath roundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    // A 40 x 20 rectangle with radius 15 gets radius 10, which makes it a capsule.
    double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath capsule(const QRectF& rect)
{
    return roundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

void fillWithInnerBorder(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& border)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(roundedRect(rect, radius));
    // A fully transparent border skips the stroke and leaves just the fill.
    if (border.alpha() > 0) {
        QPen pen(border, 1);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A 1-point pen straddles its path, so moving the path in by half a point puts the whole
        // stroke inside the edge. The radius shrinks by the same half point to keep the corners
        // concentric with the fill.
        painter.drawPath(roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, radius - 0.5)));
    }
    painter.restore();
}

namespace {

std::vector<float> gaussianKernel(double sigma)
{
    // Three standard deviations on each side hold nearly all of the curve. Sigma 2 gives a reach
    // of 6 and 13 weights.
    int reach = std::max(1, static_cast<int>(std::ceil(sigma * 3)));
    std::vector<float> kernel(2 * reach + 1);
    double sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        double weight = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[i + reach] = static_cast<float>(weight);
        sum += weight;
    }
    // Dividing by the sum makes the weights add up to 1, so the blur neither darkens nor lightens
    // solid areas.
    for (auto& weight : kernel)
        weight = static_cast<float>(weight / sum);
    return kernel;
}

// Separable blur of one alpha plane, edges treated as transparent.
void blurAlpha(std::vector<float>& alpha, int width, int height, double sigma)
{
    auto kernel = gaussianKernel(sigma);
    int reach = static_cast<int>(kernel.size() / 2);
    // The row pass writes here and the column pass reads from here. Blurring in place would feed
    // already blurred values into their neighbours.
    std::vector<float> pass(alpha.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int k = -reach; k <= reach; ++k) {
                int sx = x + k;
                // Neighbours beyond the edge add nothing, which counts them as transparent.
                if (sx >= 0 && sx < width)
                    sum += alpha[y * width + sx] * kernel[k + reach];
            }
            pass[y * width + x] = sum;
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int k = -reach; k <= reach; ++k) {
                int sy = y + k;
                if (sy >= 0 && sy < height)
                    sum += pass[sy * width + x] * kernel[k + reach];
            }
            alpha[y * width + x] = sum;
        }
}

}

void drawShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double blurRadius, QPointF offset)
{
    if (shape.isEmpty() || color.alpha() == 0)
        return;
    // Work in device pixels so the shadow stays smooth on HiDPI screens.
    QTransform toDevice = painter.deviceTransform();
    // The square root of the area factor is the length factor, so a display ratio of 2 gives 2.
    // Rotation does not affect it, and a collapsed transform gives 0 and draws nothing.
    double scale = std::sqrt(std::abs(toDevice.determinant()));
    if (!(scale > 0))
        return;
    // A view shadow's radius spreads about two standard deviations.
    double sigma = std::max(0.1, blurRadius * scale / 2);
    // Room for the blur to fade out on every side. A blur radius of 4 at scale 2 gives sigma 4 and
    // a margin of 12 + 2 = 14 pixels.
    int margin = static_cast<int>(std::ceil(sigma * 3)) + 2;
    QRectF bounds = shape.boundingRect();
    QSize size(static_cast<int>(std::ceil(bounds.width() * scale)) + 2 * margin,
        static_cast<int>(std::ceil(bounds.height() * scale)) + 2 * margin);
    // A mask over 8192 pixels on a side is skipped, so a very large shape gets no shadow instead
    // of a huge allocation.
    if (size.width() <= 0 || size.height() <= 0 || size.width() > 8192 || size.height() > 8192)
        return;

    QImage mask(size, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The inner scope ends this painter before the mask's pixels are read.
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        // The last call acts first on the shape: its corner moves to the origin, it is scaled to
        // device pixels, then pushed in by the margin.
        maskPainter.translate(margin, margin);
        maskPainter.scale(scale, scale);
        maskPainter.translate(-bounds.topLeft());
        maskPainter.fillPath(shape, Qt::black);
    }
    std::vector<float> alpha(static_cast<size_t>(size.width()) * size.height());
    for (int y = 0; y < size.height(); ++y) {
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < size.width(); ++x)
            alpha[y * size.width() + x] = line[x] / 255.0f;
    }
    blurAlpha(alpha, size.width(), size.height(), sigma);

    QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
    double a = color.alphaF();
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            double coverage = std::clamp(alpha[y * size.width() + x] * a, 0.0, 1.0);
            // The image format is premultiplied, so each channel is scaled by the same coverage as
            // the alpha.
            line[x] = qRgba(qRound(color.red() * coverage), qRound(color.green() * coverage),
                qRound(color.blue() * coverage), qRound(255 * coverage));
        }
    }
    // With this ratio set, the image draws at its size divided by scale, back in the painter's own
    // units.
    shadow.setDevicePixelRatio(scale);

    painter.save();
    // The margin is converted to the same units and subtracted, so the shape inside the image
    // lands on its original place plus the offset.
    painter.drawImage(bounds.topLeft() + offset - QPointF(margin / scale, margin / scale), shadow);
    painter.restore();
}

void drawFocusRing(QPainter& painter, const QPainterPath& shape)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Intersecting keeps any clip the caller has already set.
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.setBrush(Qt::NoBrush);
    // Twice the width, clipped to the shape: the band lies wholly inside it.
    painter.setPen(QPen(withOpacity(PlissaChrome::focusRing().color(), 0.6), 4));
    painter.drawPath(shape);
    painter.restore();
}

bool isKeyboardFocusReason(int reason)
{
    // Other reasons, such as a mouse click, give false, so no ring appears for them.
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

QImage weightedSymbolImage(const PlissaSymbol& symbol, const QColor& color, int pixelSize, double strokeWidth)
{
    auto mapping = PlissaSymbolImage::mapping(symbol.symbolName);
    if (!mapping || pixelSize <= 0)
        return {};
    // Loading the bundled icon once makes sure the kit's pictures are registered.
    (void)PlissaSymbolImage::bundledIcon(symbol);
    QFile file(mapping->resourcePath);
    // If the picture cannot be opened or parsed, the plain tinted image is returned and
    // strokeWidth has no effect.
    if (!file.open(QIODevice::ReadOnly))
        return PlissaSymbolImage::tintedImage(symbol, color, pixelSize);
    QByteArray svg = file.readAll();
    // Matches this exact text, so strokes written with another width or notation keep their own
    // weight.
    svg.replace(QByteArrayLiteral("stroke-width=\"2\""),
        QStringLiteral("stroke-width=\"%1\"").arg(strokeWidth).toUtf8());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return PlissaSymbolImage::tintedImage(symbol, color, pixelSize);
    QImage image(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixelSize, pixelSize));
    // SourceIn keeps the alpha of the rendered picture and takes the colour from the fill, so the
    // picture's own colours disappear while its antialiased edges remain.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

bool isAppearanceChange(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::ThemeChange:
    case QEvent::StyleChange:
        return true;
    default:
        return false;
    }
}

}
