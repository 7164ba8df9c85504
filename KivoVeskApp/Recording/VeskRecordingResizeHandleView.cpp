/*
 * Draws one resize grip and turns mouse events on it into drag calls for its owner. A press asks
 * onBegin for the starting rectangle and keeps the offset from pointer to handle point; moves and
 * the release pass that same rectangle with the corrected point to onDrag. The widget does not
 * resize anything itself.
 */
#include "KivoVeskApp/Recording/VeskRecordingResizeHandleView.h"

#include "KivoVesk/VeskGeometry.h"
#include "KivoVeskApp/Canvas/VeskCanvasCursors.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace kivo {

VeskRecordingResizeHandleView::VeskRecordingResizeHandleView(ResizeHandle handle, QWidget* parent)
    : QWidget(parent)
    , m_handle(handle)
{
    // The area's handles are named for y growing upwards: the one called top
    // sits on the visually lower edge and shows that edge's cursor.
    setCursor(VeskCanvasCursors::resizeCursor(handle, false));
    // Qt then paints no background of its own, so what paintEvent leaves uncovered stays clear of
    // a fill.
    setAttribute(Qt::WA_NoSystemBackground);
}

QSizeF VeskRecordingResizeHandleView::gripSize(ResizeHandle handle)
{
    switch (handle) {
    case ResizeHandle::top:
    case ResizeHandle::bottom:
        return { 12, 5.6 };
    case ResizeHandle::left:
    case ResizeHandle::right:
        return { 5.6, 12 };
    default:
        return { 8, 8 };
    }
}

void VeskRecordingResizeHandleView::setHandlePoint(QPointF point)
{
    m_handlePoint = point;
    update();
}

void VeskRecordingResizeHandleView::setBackdrop(QImage backdrop)
{
    m_backdrop = std::move(backdrop);
    update();
}

void VeskRecordingResizeHandleView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_backdrop.isNull())
        painter.drawImage(rect(), m_backdrop);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = gripSize(m_handle);
    const QRectF grip(m_handlePoint.x() - size.width() / 2, m_handlePoint.y() - size.height() / 2, size.width(), size.height());
    // Half the shorter side rounds the ends fully: 8 by 8 gives radius 4, a circle, and 12 by 5.6
    // gives 2.8, a bar with round ends.
    const double radius = std::min(size.width(), size.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(grip, radius, radius);
    painter.save();
    // A one-point soft shadow, offset upwards as the area's y grows.
    painter.fillPath(path.translated(0, -1), QColor(0, 0, 0, 31));
    painter.restore();
    painter.setPen(QPen(QColor(0, 0, 0, 51), 1));
    painter.setBrush(Qt::white);
    painter.drawPath(path);
}

QPointF VeskRecordingResizeHandleView::pointer(const QMouseEvent* event) const
{
    const QPointF global = event->globalPosition();
    return toAreaSpace ? toAreaSpace(global) : global;
}

void VeskRecordingResizeHandleView::mousePressEvent(QMouseEvent* event)
{
    // Without an onBegin, or when it returns nothing, there is no drag: the moves and the release
    // that follow are accepted but passed to nobody.
    m_initial = onBegin ? onBegin() : std::nullopt;
    if (m_initial) {
        const VeskPoint point = VeskGeometry::handlePoints(VeskRect::fromQRectF(*m_initial)).at(m_handle);
        // With the handle point at (100, 50) and the pointer at (103, 48) the offset is (-3, 2); a
        // later pointer at (113, 58) then yields (110, 60), so the edge does not jump on the
        // press. Both points must be in the area's space.
        m_pointerOffset = QPointF(point.x, point.y) - pointer(event);
    }
    event->accept();
}

void VeskRecordingResizeHandleView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_initial && onDrag)
        onDrag(*m_initial, pointer(event) + m_pointerOffset);
    event->accept();
}

void VeskRecordingResizeHandleView::mouseReleaseEvent(QMouseEvent* event)
{
    // The release sends its own position, which may differ from the last move's, before the
    // starting rectangle is dropped and the drag ends.
    if (m_initial && onDrag)
        onDrag(*m_initial, pointer(event) + m_pointerOffset);
    m_initial.reset();
    event->accept();
}

}
