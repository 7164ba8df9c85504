/*
 * Resolves a MIME type name to its theme icon and paints that into a fixed canvas, unless the map
 * already holds the picture.
 */
#include "KivoInteraction/Wheel/WheelTypeIconCache.h"

#include "PlissaCore/FileTypeIcon.h"

#include <QtCore/QMimeDatabase>
#include <QtGui/QIcon>
#include <QtGui/QPainter>

namespace kivo {

WheelTypeIconCache& WheelTypeIconCache::shared()
{
    // Not destroyed at exit, so a background thread that still asks then finds a live map and
    // mutex.
    static auto* cache = new WheelTypeIconCache; // kept for the process's life
    return *cache;
}

std::optional<QImage> WheelTypeIconCache::icon(const std::string& mimeType)
{
    std::lock_guard guard(m_lock);
    if (auto found = m_images.find(mimeType); found != m_images.end())
        return found->second;
    const QMimeType type = QMimeDatabase().mimeTypeForName(QString::fromStdString(mimeType));
    const QIcon themeIcon = fileTypeIcon(type);
    if (themeIcon.isNull())
        return std::nullopt;
    const QPixmap picture = themeIcon.pixmap(QSize(80, 80), 1.0);
    if (picture.isNull())
        return std::nullopt;
    QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(QRectF(0, 0, 80, 80), picture, QRectF(picture.rect()));
    }
    // Set after painting, so that the painter above works in 80 pixels rather than 40 points.
    image.setDevicePixelRatio(2);
    m_images.emplace(mimeType, image);
    return image;
}

}
