/*
 * Paints the pointer and a fading click ring onto frames, mapping root pixels to frame pixels
 * through the area the frame shows. Each draw takes a pointer snapshot, updates the remembered
 * button state, asks for the area, and paints only if something lands on the frame. The fade
 * depends on state kept between calls, so frames should come in time order. The function at the
 * end supplies such an area for a fixed part of a display.
 */
#include "KivoVesk/Recording/PointerOverlay.h"

#include "KivoVesk/Recording/PointerSource.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPen>

namespace kivo {

PointerOverlay::PointerOverlay(std::shared_ptr<PointerSource> source, ShownArea shownArea, bool drawsPointer, bool highlightsClicks)
    : m_source(std::move(source))
    , m_shownArea(std::move(shownArea))
    , m_drawsPointer(drawsPointer)
    , m_highlightsClicks(highlightsClicks)
{
}

void PointerOverlay::draw(QImage& frame, Instant at)
{
    if (frame.isNull() || !m_source || (!m_drawsPointer && !m_highlightsClicks))
        return;
    const std::optional<PointerSnapshot> pointer = m_source->snapshot();
    if (!pointer)
        return;
    // The ring fades from the moment the button is let go.
    double ringOpacity = 0;
    // A press clears the old release time; the first snapshot with the button up after a press
    // sets it. This runs before the area is asked for, so a release still counts when the area is
    // unknown.
    if (pointer->buttonDown) {
        ringOpacity = 1;
        m_releasedAt.reset();
    } else if (m_wasDown) {
        m_releasedAt = at;
    }
    m_wasDown = pointer->buttonDown;
    if (!pointer->buttonDown && m_releasedAt) {
        // With a 300 ms fade, a frame 100 ms after the release gets 1 - 0.1 / 0.3, about 0.67;
        // from 300 ms on it gets 0.
        const double since = std::chrono::duration<double>(at - *m_releasedAt).count();
        const double fade = std::chrono::duration<double>(highlightFade).count();
        ringOpacity = since < fade ? 1 - since / fade : 0;
    }
    const std::optional<QRect> area = m_shownArea ? m_shownArea() : std::nullopt;
    if (!area || area->isEmpty())
        return;
    // The empty area was ruled out above, so neither division is by zero. A 960-wide frame of a
    // 1920-wide area gives sx 0.5.
    const double sx = double(frame.width()) / area->width();
    const double sy = double(frame.height()) / area->height();
    const QPointF spot((pointer->position.x() - area->x()) * sx, (pointer->position.y() - area->y()) * sy);
    const bool drawsRing = m_highlightsClicks && ringOpacity > 0;
    const bool drawsImage = m_drawsPointer && !pointer->image.isNull();
    const QRectF imageRect(spot.x() - pointer->hotspot.x() * sx, spot.y() - pointer->hotspot.y() * sy, pointer->image.width() * sx,
        pointer->image.height() * sy);
    // The 2 extra pixels leave room for the outer half of the 2.5-wide pen.
    const QRectF ringRect(spot.x() - (highlightRadius + 2) * sx, spot.y() - (highlightRadius + 2) * sy, 2 * (highlightRadius + 2) * sx,
        2 * (highlightRadius + 2) * sy);
    // A pointer off the frame leaves it untouched (painting would copy a shared frame for nothing).
    const QRectF bounds(0, 0, frame.width(), frame.height());
    if (!(drawsRing && ringRect.intersects(bounds)) && !(drawsImage && imageRect.intersects(bounds)))
        return;
    // Other formats are converted, which replaces the caller's image, so its format may differ
    // afterwards.
    if (frame.format() != QImage::Format_ARGB32_Premultiplied && frame.format() != QImage::Format_RGB32)
        frame = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    if (drawsRing) {
        painter.setOpacity(ringOpacity);
        painter.setPen(QPen(QColor(255, 255, 255, 230), 2.5 * sx));
        painter.setBrush(QColor(0, 0, 0, 90));
        painter.drawEllipse(spot, highlightRadius * sx, highlightRadius * sy);
        painter.setOpacity(1);
    }
    if (drawsImage) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, sx != 1 || sy != 1);
        painter.drawImage(imageRect, pointer->image);
    }
}

PointerOverlay::ShownArea shownDisplayPart(std::shared_ptr<PointerSource> source, std::uint32_t displayID, QPoint offset, QSize size,
    std::chrono::milliseconds refresh, std::function<PointerOverlay::Instant()> now)
{
    struct Read {
        std::optional<QRect> display;
        std::optional<PointerOverlay::Instant> at;
    };
    // Shared, so copies of the returned function use one cached read.
    auto last = std::make_shared<Read>();
    return [source = std::move(source), displayID, offset, size, refresh, now = std::move(now), last]() -> std::optional<QRect> {
        const auto instant = now();
        // A failed read is cached too: it yields no area until `refresh` has passed.
        if (!last->at || instant - *last->at >= refresh) {
            last->display = source->displayPixels(displayID);
            last->at = instant;
        }
        if (!last->display)
            return std::nullopt;
        return QRect(last->display->topLeft() + offset, size);
    };
}

}
