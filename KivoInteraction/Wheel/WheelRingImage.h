#pragma once

#include <QtGui/QImage>
#include <QtGui/QPainterPath>
#include <QtCore/QString>

#include <functional>
#include <map>

class QPainter;

namespace kivo {

// The wheel's ring with no segment hovered, kept as an image for one page,
// appearance, pixel ratio and sub-pixel position, so that moving between
// segments draws one wedge instead of the whole ring. The kept pixels are put
// down exactly where direct drawing would have put them.
class WheelRingImage {
public:
    using Paint = std::function<void(QPainter& painter, const QRectF& square)>;

    // Draws the ring of the wheel square `square` from the kept image, made
    // first with `paint` when `key` (what the ring shows), the pixel ratio or the
    // sub-pixel position changed. The pixels of `hole` (the hovered wedge, for its
    // own drawing; `holeKey` names its wedges for the kept outline), widened past its
    // smoothed edge, are left untouched. False when the painter cannot take a
    // kept image (turned or scaled, or drawing translucent): the caller then draws
    // the ring itself.
    bool draw(QPainter& painter, const QRectF& square, const QString& key, const QPainterPath& hole, int holeKey, const Paint& paint);

    // Where a point of the painter falls inside its device pixel (0 to 1 on
    // each axis, in device pixels): kept images are made for that position.
    static QPointF subPixelOffset(const QPainter& painter, QPointF point);
    // A transparent image covering `size` points at the pixel ratio, one pixel
    // over for the sub-pixel offset.
    static QImage transparentImage(QSizeF size, double ratio);

private:
    QImage m_image;
    QString m_key;
    // The area outside each wedge's widened outline, in the square's own
    // coordinates, by the key of the wedges in the hole.
    std::map<int, QPainterPath> m_outside;
};

}
