#pragma once

#include "KivoVesk/ResizeHandle.h"

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

namespace kivo {

// One of the eight grips on the edges and corners of an area being prepared
// for recording. It pins its handle point to the pointer at the distance
// where the user grabbed it, so every drag step starts again from the area as
// it was at the press: the result depends only on where the pointer is.
// Rectangles and points handed to the actions are in bottom-left-origin global
// points, as the area itself is.
class VeskRecordingResizeHandleView : public QWidget {
    Q_OBJECT
public:
    VeskRecordingResizeHandleView(ResizeHandle handle, QWidget* parent = nullptr);

    ResizeHandle handle() const { return m_handle; }
    // Where the grip is drawn, in the view's own coordinates.
    void setHandlePoint(QPointF point);
    QPointF handlePoint() const { return m_handlePoint; }
    // What lies behind the panel, drawn first where no compositor blends a
    // translucent window (null: nothing).
    void setBackdrop(QImage backdrop);

    std::function<std::optional<QRectF>()> onBegin;
    std::function<void(const QRectF& initial, QPointF point)> onDrag;
    // Qt's global coordinates (y down) to the area's (y up).
    std::function<QPointF(QPointF)> toAreaSpace;

    // The grip's size for a handle: a circle at the corners, a short bar on the edges.
    static QSizeF gripSize(ResizeHandle handle);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointF pointer(const QMouseEvent* event) const;

    ResizeHandle m_handle;
    QPointF m_handlePoint;
    QImage m_backdrop;
    std::optional<QRectF> m_initial;
    QPointF m_pointerOffset;
};

}
