#include "KivoVeskApp/Review/RecordingPlayerView.h"

#include "KivoVeskApp/Review/RecordingPlaceholderText.h"

#include <QtGui/QPainter>
#include <QtGui/QRegion>
#include <QtGui/QResizeEvent>

#include <cmath>
#include <utility>

namespace kivo {

RecordingPlayerView::RecordingPlayerView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
}

RecordingPlayerView::~RecordingPlayerView()
{
    setPlayer(nullptr);
}

void RecordingPlayerView::setPlayer(ReviewPlayer* player)
{
    if (m_player == player)
        return;
    if (m_player)
        m_player->setFrameObserver(nullptr);
    m_player = player;
    if (!m_player)
        return;
    QPointer<RecordingPlayerView> view(this);
    m_player->setFrameObserver([view](const QImage& frame, const MediaTime&) {
        if (view)
            view->showFrame(frame);
    });
    tellDisplaySize();
}

void RecordingPlayerView::tellDisplaySize()
{
    // Before it shows, the view has no size of its own yet (a child not laid out).
    if (m_player && isVisible())
        m_player->setDisplaySize((QSizeF(size()) * devicePixelRatioF()).toSize());
}

void RecordingPlayerView::showFrame(const QImage& frame)
{
    m_frame = frame;
    update();
    noteVideoRect();
}

void RecordingPlayerView::setPlaceholder(const QString& text)
{
    if (text == m_placeholder)
        return;
    m_placeholder = text;
    update();
}

void RecordingPlayerView::setFirstFrameObserver(std::function<void()> observer)
{
    m_firstFrameObserver = std::move(observer);
}

QRectF RecordingPlayerView::fittedRect(const QSizeF& frame, const QRectF& bounds)
{
    if (frame.isEmpty() || bounds.isEmpty())
        return {};
    const QSizeF fitted = frame.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.x() + (bounds.width() - fitted.width()) / 2, bounds.y() + (bounds.height() - fitted.height()) / 2,
        fitted.width(), fitted.height());
}

QRectF RecordingPlayerView::videoRect() const
{
    return fittedRect(QSizeF(m_frame.size()), QRectF(rect()));
}

void RecordingPlayerView::setOverlay(QWidget* overlay)
{
    m_overlay = overlay;
    if (!overlay)
        return;
    overlay->setParent(this);
    overlay->setGeometry(rect());
    overlay->raise();
    overlay->show();
}

void RecordingPlayerView::setVideoRectObserver(std::function<void(const QRectF& rect)> observer)
{
    m_videoRectObserver = std::move(observer);
    if (m_videoRectObserver)
        m_videoRectObserver(videoRect());
}

void RecordingPlayerView::noteVideoRect()
{
    const QRectF now = videoRect();
    if (now == m_lastVideoRect)
        return;
    m_lastVideoRect = now;
    if (m_videoRectObserver)
        m_videoRectObserver(now);
}

void RecordingPlayerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_frame.isNull()) {
        painter.fillRect(rect(), Qt::black);
        if (!m_placeholder.isEmpty()) {
            // A long file name is read whole, never cut at the view's edge.
            painter.setPen(QColor(255, 255, 255, 210));
            const int margin = fontMetrics().height();
            drawRecordingPlaceholderText(painter, QRectF(rect()).adjusted(margin, margin, -margin, -margin), m_placeholder, font());
        }
        return;
    }
    QRectF target = videoRect();
    const QSizeF pixels = target.size() * devicePixelRatioF();
    if (std::abs(pixels.width() - m_frame.width()) < 1 && std::abs(pixels.height() - m_frame.height()) < 1) {
        // A frame converted for the view's size (within the rounding of its
        // letterbox) is copied pixel for pixel, never resampled.
        const qreal ratio = devicePixelRatioF();
        target = QRectF(QPointF(std::round(target.x() * ratio) / ratio, std::round(target.y() * ratio) / ratio),
            QSizeF(m_frame.size()) / ratio);
    }
    // A scaled frame is filtered only when it shrinks a lot, where nearest
    // pixels would shimmer.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, target.width() < m_frame.width() * 0.75 / devicePixelRatioF());
    // Black only around the picture: filled under it too, every frame's
    // pixels were written twice.
    QRegion bars(rect());
    bars -= target.toAlignedRect().adjusted(1, 1, -1, -1);
    for (const QRect& bar : bars)
        painter.fillRect(bar, Qt::black);
    painter.drawImage(target, m_frame);
    if (m_firstFrameObserver) {
        // After this paint has gone to the window (the flush follows the paint
        // events), so that work the observer starts does not hold it back.
        QMetaObject::invokeMethod(
            this, [observer = std::exchange(m_firstFrameObserver, nullptr)] { observer(); }, Qt::QueuedConnection);
    }
}

void RecordingPlayerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    tellDisplaySize();
}

void RecordingPlayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_overlay)
        m_overlay->setGeometry(rect());
    noteVideoRect();
    tellDisplaySize();
}

}
