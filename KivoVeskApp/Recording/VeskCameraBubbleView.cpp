/*
 * Paints a source's current frame as a round preview and turns presses and drags into move or
 * resize steps for a callback. The timer only asks for repaints; the frame is fetched while
 * painting, so just the one current at that moment is drawn. A press settles whether the drag
 * moves or resizes, and each drag step reports the change since the previous point, leaving it to
 * the owner to move the window. Painting, hit testing and the window's mask take the circle from
 * the current bounds, so they follow a resize together.
 */
#include "KivoVeskApp/Recording/VeskCameraBubbleView.h"

#include "KivoVesk/Recording/CameraFrameCompositor.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaSurface.h"
#include "Platform/Localization.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

#include <cmath>

namespace kivo {

namespace {

QString cameraBubbleText(const char* english)
{
    return QString::fromStdString(localized("VeskCamera", english));
}

double cameraBubbleDistance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

}

VeskCameraBubbleView::VeskCameraBubbleView(const QRect& frame, std::shared_ptr<CameraFrameSource> source, QWidget* parent)
    : QWidget(parent)
    , m_source(std::move(source))
{
    setGeometry(frame);
    try {
        m_renderer = std::make_unique<CameraFrameCompositor>(512, 512);
    } catch (const std::exception&) {
        // Without a renderer the placeholder is all there is.
    }
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setAccessibleName(cameraBubbleText("Camera bubble"));
    setAccessibleDescription(cameraBubbleText("Drag to move. Drag the edge to resize."));
}

VeskCameraBubbleView::~VeskCameraBubbleView() = default;

// A second call leaves the running timer alone. The interval is whole milliseconds, 1000 / 30 =
// 33.
void VeskCameraBubbleView::startTimer()
{
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(1000 / 30);
    connect(m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_timer->start();
}

void VeskCameraBubbleView::stopTimer()
{
    // Deleting the timer also clears the QPointer that startTimer() tests, so a later start makes
    // a new one and a repeated stop does nothing.
    if (m_timer)
        delete m_timer.data();
}

bool VeskCameraBubbleView::timerRunning() const
{
    return m_timer && m_timer->isActive();
}

// Bounds of 140 x 140 give an inset of 10 and a circle of 120. Width and height are inset
// separately, so the result is round only in square bounds.
QRectF VeskCameraBubbleView::circle() const
{
    const QRectF bounds = rect();
    return bounds.adjusted(bounds.width() / 14, bounds.height() / 14, -bounds.width() / 14, -bounds.height() / 14);
}

bool VeskCameraBubbleView::hits(const QPointF& point) const
{
    const QRectF c = circle();
    return cameraBubbleDistance(point, c.center()) <= c.width() / 2 + 4;
}

double VeskCameraBubbleView::renderScale() const
{
    // A child widget usually has no native window of its own, so the top-level window's scale is
    // tried first.
    const QWidget* top = window();
    return top && top != this && top->windowHandle() ? top->windowHandle()->devicePixelRatio()
        : windowHandle()                             ? windowHandle()->devicePixelRatio()
                                                     : 2.0;
}

void VeskCameraBubbleView::pressAt(const QPointF& local, const QPointF& global)
{
    m_previousPoint = global;
    const QRectF c = circle();
    // Fixed until the next press. With a circle of 120 the radius is 60: beyond 46 from the centre
    // a press resizes, including the 4 points outside the edge that hits() accepts.
    m_resizing = cameraBubbleDistance(local, c.center()) > c.width() / 2 - 14;
    m_pressed = true;
}

// Works in global coordinates because the window moves under the pointer during the drag, which
// would shift local ones.
void VeskCameraBubbleView::dragTo(const QPointF& global)
{
    if (!m_pressed)
        return;
    if (m_resizing) {
        // The centre is read anew at each step, since the last one may have changed the window.
        // The distance is a radius, hence the factor 2: a pointer going from 50 to 56 points out
        // adds 12 to the diameter.
        const QPointF centre = mapToGlobal(QRectF(rect()).center());
        const double change = 2 * (cameraBubbleDistance(global, centre) - cameraBubbleDistance(m_previousPoint, centre));
        if (onGesture)
            onGesture(QPointF(0, 0), change);
    } else if (onGesture) {
        // Qt's y runs down the screen; the placement's runs up.
        onGesture(QPointF(global.x() - m_previousPoint.x(), -(global.y() - m_previousPoint.y())), 0);
    }
    // Updated even without a receiver, so each step covers only the latest movement.
    m_previousPoint = global;
}

void VeskCameraBubbleView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !hits(event->position())) {
        // An ignored press is passed on by Qt to the parent widget.
        event->ignore();
        return;
    }
    pressAt(event->position(), event->globalPosition());
}

void VeskCameraBubbleView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        dragTo(event->globalPosition());
}

void VeskCameraBubbleView::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void VeskCameraBubbleView::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

void VeskCameraBubbleView::resizeEvent(QResizeEvent*)
{
    // Only the round part takes the pointer; the corners let clicks through.
    // The window's shape is the circle and the 4 points around it that take
    // presses; where no compositor blends the panel's clear corners they would
    // show black, so the shape is then the circle and its rim alone.
    const double grip = PlissaSurfaces::windowSystemComposites() ? 4 : 1;
    const QRectF c = circle().adjusted(-grip, -grip, grip, grip);
    QWidget* top = window();
    // The mask is in the window's coordinates, so a child view shifts its circle by its own
    // position. toAlignedRect() rounds outward, which keeps the whole ring inside the mask.
    top->setMask(QRegion(c.translated(top == this ? QPointF() : QPointF(pos())).toAlignedRect(), QRegion::Ellipse));
}

void VeskCameraBubbleView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF c = circle();
    const double scale = renderScale();
    const auto frame = m_source ? m_source->currentFrame() : std::nullopt;
    QImage preview;
    // Rendered in device pixels: a circle of 120 at scale 2 asks for 240. Without a frame or a
    // renderer the preview stays null and the placeholder is painted.
    if (frame && !frame->isNull() && m_renderer)
        preview = m_renderer->previewImage(*frame, m_mirrored, static_cast<int>(std::lround(c.width() * scale)));
    if (!preview.isNull())
        painter.drawImage(QRectF(rect()), preview);
    else
        paintPlaceholder(painter, c);
    if (m_hovered) {
        // In a circle of 120 the dot's centre lies 41.4 right and down, about 58.5 from the middle
        // against a radius of 60, so a press on it falls in the resizing ring.
        const QPointF centre = c.center();
        // At the lower right, just inside the edge (y runs down here).
        const QRectF dot(centre.x() + 0.345 * c.width() - 5, centre.y() + 0.345 * c.width() - 5, 10, 10);
        painter.setBrush(PlissaChrome::accent().color());
        painter.setPen(QPen(Qt::white, 1));
        painter.drawEllipse(dot);
    }
}

void VeskCameraBubbleView::paintPlaceholder(QPainter& painter, const QRectF& c)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(PlissaChrome::hairline().color());
    painter.drawEllipse(c);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1));
    // Half a point inward keeps the 1-point line within the circle's edge.
    painter.drawEllipse(c.adjusted(0.5, 0.5, -0.5, -0.5));
    QFont font = QApplication::font();
    font.setPixelSize(11); // the caption text style
    painter.setFont(font);
    painter.setPen(PlissaChrome::inkSecondary().color());
    const QString text = cameraBubbleText("Camera unavailable");
    // A square of 0.7 of the diameter just fits inside the circle, so text wrapped to this width
    // stays clear of the edge.
    const double width = 0.7 * c.width();
    // Measured first because the height depends on how the translated text wraps; only then can it
    // be centred vertically.
    const QRectF measured = painter.boundingRect(QRectF(0, 0, width, 0.7 * c.height()), Qt::AlignHCenter | Qt::TextWordWrap, text);
    const QRectF place(c.center().x() - width / 2, c.center().y() - measured.height() / 2, width, measured.height());
    painter.drawText(place, Qt::AlignHCenter | Qt::TextWordWrap, text);
}

}
