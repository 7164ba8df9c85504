#include "KivoVesk/VeskDrawContext.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

namespace kivo {

struct VeskDrawContext::Layer {
    QImage image;               // device pixels, premultiplied
    QPoint origin;              // device position of the image's top-left pixel
    bool empty = false;         // nothing of the layer can show: skip compositing
    std::unique_ptr<QPainter> painter;
    std::optional<Shadow> shadowToCast;
    std::optional<Shadow> shadowBefore;
    std::size_t savedDepthAtBegin = 0;
};

namespace {

// Pixel size of what the painter draws on. Images and pixmaps know theirs; a
// widget reports logical units that the device pixel ratio turns into pixels.
QSize devicePixelSize(const QPainter& painter)
{
    QPaintDevice* device = painter.device();
    if (device->devType() == QInternal::Image)
        return static_cast<QImage*>(device)->size();
    if (device->devType() == QInternal::Pixmap)
        return static_cast<QPixmap*>(device)->size();
    const double ratio = device->devicePixelRatioF();
    return QSize(int(std::ceil(device->width() * ratio)), int(std::ceil(device->height() * ratio)));
}

double devicePixelRatio(const QPainter& painter)
{
    const double ratio = painter.device()->devicePixelRatioF();
    return ratio > 0 ? ratio : 1.0;
}

// Three box blurs in a row come within a few percent of a Gaussian; the widths are
// chosen so that their combined variance matches sigma² (the usual construction).
std::vector<int> boxRadiiForGaussian(double sigma)
{
    constexpr int passes = 3;
    std::vector<int> radii;
    if (!(sigma > 0))
        return radii;
    const double idealWidth = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
    int lower = int(std::floor(idealWidth));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double idealCount = (12.0 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes)
        / (-4.0 * lower - 4.0);
    const int lowerCount = int(std::lround(idealCount));
    for (int i = 0; i < passes; ++i)
        radii.push_back(((i < lowerCount ? lower : upper) - 1) / 2);
    return radii;
}

// One box pass along the rows of a plane of 8-bit alpha. Outside the plane counts
// as transparent.
void boxPassAlongRows(const std::uint8_t* source, std::uint8_t* target, int width, int height, int stride, int radius)
{
    const int span = 2 * radius + 1;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = source + std::ptrdiff_t(y) * stride;
        std::uint8_t* out = target + std::ptrdiff_t(y) * stride;
        int sum = 0;
        for (int i = 0; i < std::min(radius, width); ++i)
            sum += in[i];
        for (int x = 0; x < width; ++x) {
            if (x + radius < width)
                sum += in[x + radius];
            if (x - radius - 1 >= 0)
                sum -= in[x - radius - 1];
            out[x] = std::uint8_t((sum + span / 2) / span);
        }
    }
}

// The same down the columns, a row at a time with one running sum per column, so
// memory is read in order rather than a column at a time.
void boxPassAlongColumns(const std::uint8_t* source, std::uint8_t* target, int width, int height, int stride,
    int radius)
{
    const int span = 2 * radius + 1;
    std::vector<int> sums(std::size_t(width), 0);
    auto row = [&](int y) { return source + std::ptrdiff_t(y) * stride; };
    for (int y = 0; y < std::min(radius, height); ++y) {
        const std::uint8_t* in = row(y);
        for (int x = 0; x < width; ++x)
            sums[x] += in[x];
    }
    for (int y = 0; y < height; ++y) {
        if (y + radius < height) {
            const std::uint8_t* in = row(y + radius);
            for (int x = 0; x < width; ++x)
                sums[x] += in[x];
        }
        if (y - radius - 1 >= 0) {
            const std::uint8_t* in = row(y - radius - 1);
            for (int x = 0; x < width; ++x)
                sums[x] -= in[x];
        }
        std::uint8_t* out = target + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < width; ++x)
            out[x] = std::uint8_t((sums[x] + span / 2) / span);
    }
}

QColor premultipliedClamped(const QColor& color)
{
    const QColor rgb = color.toRgb();
    auto clamp01 = [](float v) { return std::clamp(std::isfinite(v) ? double(v) : 0.0, 0.0, 1.0); };
    return QColor::fromRgbF(float(clamp01(rgb.redF())), float(clamp01(rgb.greenF())), float(clamp01(rgb.blueF())),
        float(clamp01(rgb.alphaF())));
}

}

VeskDrawContext::VeskDrawContext(QPainter& painter, BaseSpace baseSpace)
    : m_root(painter)
    , m_baseSpace(baseSpace)
{
    assert(painter.isActive());
    // A widget's painter works on its window's backing store: its device
    // transform carries the widget's place in the window on top of the user's
    // transform. The layers below work in the widget's own pixels and draw
    // back through the painter, which adds that place again, so it is taken
    // out here once: the device transform of an untransformed painter maps the
    // widget's logical coordinates to device pixels; its inverse, scaled by the
    // pixel ratio, maps device pixels to the widget's own.
    m_root.save();
    m_root.resetTransform();
    const QTransform logicalToDevice = m_root.deviceTransform();
    m_root.restore();
    bool invertible = false;
    const QTransform deviceToLogical = logicalToDevice.inverted(&invertible);
    const double ratio = devicePixelRatio(m_root);
    m_rootDeviceToPixels = invertible ? deviceToLogical * QTransform::fromScale(ratio, ratio) : QTransform();
}

QTransform VeskDrawContext::pixelTransform(const QPainter& painter) const
{
    // A layer's painter draws on an image of its own: no redirection there.
    if (&painter != &m_root)
        return painter.deviceTransform();
    return painter.deviceTransform() * m_rootDeviceToPixels;
}

VeskDrawContext::~VeskDrawContext()
{
    // A layer left open would lose its drawing; close it rather than drop it.
    while (!m_layers.empty())
        endTransparencyLayer();
}

QPainter& VeskDrawContext::painter()
{
    return m_layers.empty() ? m_root : *m_layers.back()->painter;
}

void VeskDrawContext::save()
{
    painter().save();
    m_savedShadows.push_back(m_shadow);
}

void VeskDrawContext::restore()
{
    assert(!m_savedShadows.empty());
    assert(m_layers.empty() || m_savedShadows.size() > m_layers.back()->savedDepthAtBegin);
    if (m_savedShadows.empty())
        return;
    painter().restore();
    m_shadow = m_savedShadows.back();
    m_savedShadows.pop_back();
}

QTransform VeskDrawContext::transform() const
{
    const QPainter& current = m_layers.empty() ? m_root : *m_layers.back()->painter;
    return pixelTransform(current);
}

double VeskDrawContext::horizontalScale() const
{
    const QTransform t = transform();
    return std::hypot(t.m11(), t.m12());
}

void VeskDrawContext::translate(double dx, double dy)
{
    painter().translate(dx, dy);
}

void VeskDrawContext::scale(double sx, double sy)
{
    painter().scale(sx, sy);
}

void VeskDrawContext::clipToRect(const QRectF& rect)
{
    QPainter& p = painter();
    if (p.hasClipping())
        p.setClipRect(rect, Qt::IntersectClip);
    else
        p.setClipRect(rect, Qt::ReplaceClip);
}

QRectF VeskDrawContext::clipBoundingBox() const
{
    const QPainter& current = m_layers.empty() ? m_root : *m_layers.back()->painter;
    const QTransform toDevice = pixelTransform(current);
    bool invertible = false;
    const QTransform toUser = toDevice.inverted(&invertible);
    if (!invertible)
        return QRectF();
    // The whole device in user space, then narrowed by the clip when there is one.
    QRectF deviceRect;
    if (m_layers.empty()) {
        deviceRect = QRectF(QPointF(0, 0), QSizeF(devicePixelSize(m_root)));
    } else {
        const Layer& layer = *m_layers.back();
        deviceRect = QRectF(QPointF(0, 0), QSizeF(layer.image.size()));
    }
    QRectF box = toUser.mapRect(deviceRect);
    if (current.hasClipping())
        box = box.intersected(current.clipBoundingRect());
    return box;
}

void VeskDrawContext::setShadow(QPointF offset, double blur, const QColor& color)
{
    m_shadow = Shadow { offset, std::isfinite(blur) ? std::max(blur, 0.0) : 0.0, color };
}

void VeskDrawContext::clearShadow()
{
    m_shadow.reset();
}

bool VeskDrawContext::hasShadow() const
{
    return m_shadow.has_value();
}

void VeskDrawContext::beginTransparencyLayer(const std::optional<QRectF>& bounds)
{
    QPainter& parent = painter();
    const QTransform toDevice = pixelTransform(parent);

    // The layer needs pixels only where its picture can end up: inside the parent's
    // device area, its clip and the bounds. The shadow is made from those pixels,
    // so clipped-away drawing casts none.
    QSize parentSize = m_layers.empty() ? devicePixelSize(m_root) : m_layers.back()->image.size();
    QRectF deviceArea(QPointF(0, 0), QSizeF(parentSize));
    if (parent.hasClipping())
        deviceArea = deviceArea.intersected(toDevice.mapRect(parent.clipBoundingRect()));
    if (bounds)
        deviceArea = deviceArea.intersected(toDevice.mapRect(bounds->normalized()));

    auto layer = std::make_unique<Layer>();
    const QRect pixels = deviceArea.isEmpty() ? QRect() : deviceArea.toAlignedRect();
    if (pixels.isEmpty()) {
        layer->empty = true;
        layer->image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        layer->origin = QPoint(0, 0);
    } else {
        layer->image = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        layer->origin = pixels.topLeft();
    }
    layer->image.fill(Qt::transparent);
    if (!m_layers.empty())
        layer->origin += m_layers.back()->origin;

    layer->painter = std::make_unique<QPainter>(&layer->image);
    layer->painter->setRenderHints(parent.renderHints());
    const QPoint localOrigin = pixels.isEmpty() ? QPoint(0, 0) : pixels.topLeft();
    layer->painter->setWorldTransform(toDevice * QTransform::fromTranslate(-localOrigin.x(), -localOrigin.y()));
    if (parent.hasClipping())
        layer->painter->setClipPath(parent.clipPath());

    layer->shadowToCast = m_shadow;
    layer->shadowBefore = m_shadow;
    layer->savedDepthAtBegin = m_savedShadows.size();
    // Inside a layer nothing casts a shadow on its own: the layer casts it whole.
    m_shadow.reset();
    m_layers.push_back(std::move(layer));
}

void VeskDrawContext::endTransparencyLayer()
{
    assert(!m_layers.empty());
    if (m_layers.empty())
        return;
    std::unique_ptr<Layer> layer = std::move(m_layers.back());
    m_layers.pop_back();
    // Unbalanced saves inside the layer die with its painter.
    while (m_savedShadows.size() > layer->savedDepthAtBegin)
        m_savedShadows.pop_back();
    layer->painter->end();
    layer->painter.reset();
    m_shadow = layer->shadowBefore;
    if (layer->empty)
        return;

    QPainter& parent = painter();
    const double ratio = m_layers.empty() ? devicePixelRatio(m_root) : 1.0;
    const QPoint parentOrigin = m_layers.empty() ? QPoint(0, 0) : m_layers.back()->origin;
    const QPointF at = layer->origin - parentOrigin;

    parent.save();
    parent.resetTransform();
    if (layer->shadowToCast && layer->shadowToCast->color.alphaF() > 0) {
        const Shadow& shadow = *layer->shadowToCast;
        int margin = 0;
        QImage picture = makeShadow(layer->image, shadow.blur, shadow.color, &margin);
        const double dx = shadow.offset.x();
        const double dy = m_baseSpace == BaseSpace::yUp ? -shadow.offset.y() : shadow.offset.y();
        picture.setDevicePixelRatio(ratio);
        parent.drawImage(QPointF((at.x() - margin + dx) / ratio, (at.y() - margin + dy) / ratio), picture);
    }
    layer->image.setDevicePixelRatio(ratio);
    parent.drawImage(QPointF(at.x() / ratio, at.y() / ratio), layer->image);
    parent.restore();
}

QImage VeskDrawContext::makeShadow(const QImage& picture, double blur, const QColor& color, int* margin)
{
    const std::vector<int> radii = boxRadiiForGaussian(std::isfinite(blur) ? blur / 2.0 : 0.0);
    int reach = 0;
    for (int r : radii)
        reach += r;
    if (margin)
        *margin = reach;

    const int width = picture.width() + 2 * reach;
    const int height = picture.height() + 2 * reach;
    // The coverage plane is an 8-bit alpha image, so a black shadow (every shadow
    // we cast) is drawn from it directly, without a four-times larger copy.
    QImage plane(width, height, QImage::Format_Alpha8);
    plane.fill(0);
    const int stride = int(plane.bytesPerLine());
    std::uint8_t* bits = plane.bits();
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < source.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        std::uint8_t* out = bits + std::ptrdiff_t(y + reach) * stride + reach;
        for (int x = 0; x < source.width(); ++x)
            out[x] = std::uint8_t(qAlpha(row[x]));
    }
    if (std::any_of(radii.begin(), radii.end(), [](int r) { return r > 0; })) {
        std::vector<std::uint8_t> scratch(std::size_t(stride) * std::size_t(height));
        for (int r : radii) {
            if (r <= 0)
                continue;
            boxPassAlongRows(bits, scratch.data(), width, height, stride, r);
            boxPassAlongColumns(scratch.data(), bits, width, height, stride, r);
        }
    }

    const QColor tint = premultipliedClamped(color);
    const double alpha = tint.alphaF();
    const double red = tint.redF() * alpha, green = tint.greenF() * alpha, blue = tint.blueF() * alpha;
    if (red == 0 && green == 0 && blue == 0) {
        std::uint8_t scaled[256];
        for (int coverage = 0; coverage < 256; ++coverage)
            scaled[coverage] = std::uint8_t(alpha * coverage + 0.5);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = bits + std::ptrdiff_t(y) * stride;
            for (int x = 0; x < width; ++x)
                row[x] = scaled[row[x]];
        }
        return plane;
    }
    // Every coverage value maps to one premultiplied pixel.
    QRgb shade[256];
    for (int coverage = 0; coverage < 256; ++coverage) {
        const double c = coverage;
        shade[coverage] = qRgba(int(red * c + 0.5), int(green * c + 0.5), int(blue * c + 0.5), int(alpha * c + 0.5));
    }
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        const std::uint8_t* in = bits + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < width; ++x)
            row[x] = shade[in[x]];
    }
    return result;
}

}
