#include "KivoInteraction/Wheel/WheelRingImage.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPathStroker>

#include <cmath>

namespace kivo {

namespace {

// How far past a wedge's outline the hole reaches: beyond the one smoothed
// pixel at its edge (two at a pixel ratio of 2), short of the 6-point gaps.
constexpr double wheelRingHoleMargin = 2;

}

QPointF WheelRingImage::subPixelOffset(const QPainter& painter, QPointF point)
{
    const QPointF corner = painter.transform().map(point) * painter.device()->devicePixelRatioF();
    return corner - QPointF(std::floor(corner.x()), std::floor(corner.y()));
}

QImage WheelRingImage::transparentImage(QSizeF size, double ratio)
{
    QImage image(int(std::ceil(size.width() * ratio + 1)), int(std::ceil(size.height() * ratio + 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

bool WheelRingImage::draw(QPainter& painter, const QRectF& square, const QString& key, const QPainterPath& hole, int holeKey, const Paint& paint)
{
    if (painter.opacity() < 1 || painter.transform().type() > QTransform::TxTranslate || !painter.device())
        return false;
    const double ratio = painter.device()->devicePixelRatioF();
    // The square's corner in device pixels: the image starts at the pixel it falls in.
    const QPointF fraction = subPixelOffset(painter, square.topLeft());
    const QString fullKey = key + QStringLiteral("|%1|%2|%3").arg(ratio).arg(fraction.x()).arg(fraction.y());
    if (fullKey != m_key || m_image.isNull()) {
        m_image = transparentImage(square.size(), ratio);
        QPainter ring(&m_image);
        ring.setRenderHints(painter.renderHints());
        paint(ring, QRectF(fraction / ratio, square.size()));
        ring.end();
        m_key = fullKey;
        m_outside.clear();
    }
    painter.save();
    if (!hole.isEmpty()) {
        auto found = m_outside.find(holeKey);
        if (found == m_outside.end()) {
            QPainterPathStroker widen;
            widen.setWidth(2 * wheelRingHoleMargin);
            QPainterPath outside;
            outside.addRect(QRectF(QPointF(), square.size()).adjusted(-2, -2, 2, 2));
            outside.addPath(hole.united(widen.createStroke(hole)).translated(-square.topLeft()));
            // Even-odd: the rectangle less the widened wedge.
            outside.setFillRule(Qt::OddEvenFill);
            found = m_outside.emplace(holeKey, outside).first;
        }
        // Whole pixels in or out, so none of the kept wedge's smoothed edge is left.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setClipPath(found->second.translated(square.topLeft()), painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    }
    painter.drawImage(square.topLeft() - fraction / ratio, m_image);
    painter.restore();
    return true;
}

}
