#pragma once

#include "KivoVesk/Recording/CameraOverlay.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QTimer;

namespace kivo {

class CameraFrameCompositor;

// The round camera bubble on screen: the camera's or the avatar's latest
// frame drawn through the recorder's own bubble compositor (so the bubble on
// screen looks like the one in the movie), redrawn 30 times a second, a
// "Camera unavailable" placeholder without a frame, and a resize dot while the
// pointer is over it. A press in the outer 14-point ring resizes, further in
// it moves; each drag event reports one gesture through onGesture. It never
// moves its own window. The circle is the bounds inset by a fourteenth.
class VeskCameraBubbleView : public QWidget {
    Q_OBJECT
public:
    // Gesture: translation in screen points with y up (the placement's
    // coordinates), and a change of diameter.
    using Gesture = std::function<void(QPointF translation, double diameterChange)>;

    VeskCameraBubbleView(const QRect& frame, std::shared_ptr<CameraFrameSource> source, QWidget* parent = nullptr);
    ~VeskCameraBubbleView() override;

    void startTimer();
    void stopTimer();
    bool timerRunning() const;
    void setMirrored(bool mirrored) { m_mirrored = mirrored; }
    bool mirrored() const { return m_mirrored; }
    void setSource(std::shared_ptr<CameraFrameSource> source) { m_source = std::move(source); }
    bool hovered() const { return m_hovered; }
    Gesture onGesture;

    QRectF circle() const;
    // Whether the bubble takes a press at this point (view coordinates): up to
    // 4 points outside the circle.
    bool hits(const QPointF& point) const;
    // The scale the preview is rendered at: the screen's, 2 without a window.
    double renderScale() const;

    // Gestures in global Qt coordinates, as mouse events deliver them.
    void pressAt(const QPointF& local, const QPointF& global);
    void dragTo(const QPointF& global);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void paintPlaceholder(QPainter& painter, const QRectF& circle);

    std::shared_ptr<CameraFrameSource> m_source;
    std::unique_ptr<CameraFrameCompositor> m_renderer;
    QPointer<QTimer> m_timer;
    bool m_hovered = false;
    QPointF m_previousPoint;
    bool m_resizing = false;
    bool m_pressed = false;
    bool m_mirrored = true;
};

}
