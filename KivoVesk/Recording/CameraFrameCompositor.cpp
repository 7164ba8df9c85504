/*
 * Paints a round camera picture with shadow and rim, either into a copy of a screen frame or into
 * a transparent square of its own. compose fetches the newest camera picture, asks the overlay for
 * its place, turns that into pixels with bubbleRect and hands both to drawBubble, which
 * previewImage shares. The screen frame itself is not painted on, so it can still be given back
 * after a std::exception half-way.
 */
#include "KivoVesk/Recording/CameraFrameCompositor.h"

#include "KivoVesk/Recording/RecordingError.h"
#include "Platform/Log.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

const Logger& compositorLog()
{
    static const Logger log("com.kivo.vesk", "camera-compositor");
    return log;
}

// Also turns away NaN, infinite and empty sizes; a frame partly outside the picture passes, and
// the painter cuts the bubble at the edge.
bool finiteFrame(const QRectF& f)
{
    return std::isfinite(f.x()) && std::isfinite(f.y()) && std::isfinite(f.width()) && std::isfinite(f.height()) && f.width() > 0
        && f.height() > 0;
}

}

CameraFrameCompositor::CameraFrameCompositor(int width, int height)
    : m_width(width)
    , m_height(height)
{
    if (width < 1 || height < 1)
        throw RecordingError::noVideo();
}

QRectF CameraFrameCompositor::bubbleRect(const QRectF& f) const
{
    return QRectF(f.x() * m_width, f.y() * m_height, f.width() * m_width, f.height() * m_height);
}

QImage CameraFrameCompositor::compose(const QImage& screen, const CameraOverlay& overlay)
{
    auto camera = overlay.source ? overlay.source->currentFrame() : std::nullopt;
    if (!camera || camera->isNull() || !overlay.normalizedFrame)
        return screen;
    QRectF frame = overlay.normalizedFrame();
    if (!finiteFrame(frame))
        return screen;
    try {
        QImage out = screen.convertToFormat(QImage::Format_RGB32);
        drawBubble(out, *camera, bubbleRect(frame), overlay.mirrored);
        return out;
    } catch (const std::exception& error) {
        compositorLog().error(std::string("Camera render failed; encoding raw screen: ") + error.what());
        return screen;
    }
}

QImage CameraFrameCompositor::previewImage(const QImage& camera, bool mirrored, int diameter)
{
    // For a diameter of 120 the margin is 10 and the image 140 across: the shadow reaches about 66
    // pixels from the centre, within the 70 there are.
    double margin = diameter / 12.0;
    int side = static_cast<int>(std::lround(diameter + 2 * margin));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    try {
        drawBubble(image, camera, QRectF(margin, margin, diameter, diameter), mirrored);
    } catch (const std::exception& error) {
        compositorLog().error(std::string("Camera preview render failed: ") + error.what());
        return {};
    }
    return image;
}

void CameraFrameCompositor::drawBubble(QImage& target, const QImage& camera, const QRectF& rect, bool mirrored)
{
    // The smaller side sets the radius, so the bubble stays round in a rectangle that is not
    // square.
    const double r = std::min(rect.width(), rect.height()) / 2;
    const QPointF c = rect.center();
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);

    // The shadow falls a little below the bubble and fades out past its edge.
    const QPointF shadowCentre(c.x(), c.y() + r / 45);
    const double shadowOuter = std::max(r + r / 12, 1.0);
    QRadialGradient shadow(shadowCentre, shadowOuter);
    // With r = 90 the shadow keeps its full alpha up to 88 pixels out and is gone at 97.5. The
    // maxima here and above keep a tiny bubble from giving a negative stop or a zero divisor.
    shadow.setColorAt(std::max(0.0, r - 2) / shadowOuter, QColor(0, 0, 0, 56));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    painter.setBrush(shadow);
    painter.drawEllipse(shadowCentre, shadowOuter, shadowOuter);

    // The rim: a white disc half a pixel wider than the picture.
    painter.setBrush(Qt::white);
    painter.drawEllipse(c, r + 0.5, r + 0.5);

    // The camera picture fills the disc, overflowing on its longer side.
    QPainterPath disc;
    // At r = 90 the picture's radius is 89, which leaves 1.5 pixels of the white disc showing as
    // the rim.
    disc.addEllipse(c, std::max(0.0, r - std::max(r / 90, 1.0)), std::max(0.0, r - std::max(r / 90, 1.0)));
    painter.setClipPath(disc);
    // The larger factor covers the whole disc: 640 by 480 in a 180 pixel square scales by 0.375 to
    // 240 by 180, with 30 pixels cut off left and right.
    const double scale = std::max(rect.width() / camera.width(), rect.height() / camera.height());
    const QSizeF drawn(camera.width() * scale, camera.height() * scale);
    QRectF place(c.x() - drawn.width() / 2, c.y() - drawn.height() / 2, drawn.width(), drawn.height());
    if (mirrored) {
        // Together these map x to 2 * c.x() - x, a flip about the bubble's own centre line that
        // leaves the picture in its place.
        painter.translate(c.x() * 2, 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(place, camera);
}

}
