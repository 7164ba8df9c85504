#pragma once

#include "KivoVesk/Capture/CapturableWindow.h"
#include "KivoVesk/Capture/DisplayCapture.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

namespace kivo {

class CaptureOverlayController;
class X11FramePresenter;

// One overlay window: covers one display (an override-redirect window the size
// of the monitor), draws that display's frozen still under a dimming layer and
// turns pointer and keys into a choice. Area mode drags a rectangle (corners
// resize it, arrows move it, Return takes it, releasing the drag takes it at
// once); window mode highlights the window under the pointer and a click takes
// it. The selection's pixel size, a magnifying loupe and the instruction for
// the current state are drawn over the still. Coordinates here are the
// widget's own (points, y down); outcomes are in AppKit global points.
class CaptureOverlayView final : public QWidget {
    Q_OBJECT
public:
    CaptureOverlayView(const DisplayCapture& display, CaptureOverlayController* controller);
    ~CaptureOverlayView() override;

    // The kits' reduce-motion flag: the hovered corner grows at once, no animation.
    static void setReduceMotion(bool reduce);
    static bool reduceMotion();

    // Shows the view over its display: placed there on X11; on Wayland, where
    // a client cannot place its windows, full screen on the output whose
    // place it has.
    void showOnDisplay();

    void setWindowMode(bool windowMode);
    bool windowMode() const { return m_windowMode; }
    void clearSelection();
    void detachController() { m_controller = nullptr; }
    // A hidden view waiting for the next presentation keeps no frozen still.
    void releaseStill() { m_display.image = QImage(); }
    // Serves another presentation: a hidden view keeps its window and backing
    // store for a few seconds, so a capture soon after costs no new window memory.
    void reuse(const DisplayCapture& display, CaptureOverlayController* controller);
    // Makes the hidden window and the memory its frames are painted into (on
    // X11 the presenter's band, kept for the process; elsewhere its backing
    // store at the window's size, its pages faulted in at once), so that the
    // first paint writes into memory that is there. The number of bytes
    // readied: 0 where the system refused (the first paint then faults them in
    // as it goes) or the platform's store is no image.
    std::size_t prepareBackingStore();
    // The view's first frame since it was last shown is on the screen, as
    // far as the view can tell: drawn by the X server on X11 (sent by the
    // view itself, or by the toolkit where the server refused the view's
    // frames); elsewhere the toolkit's backing store shows it, unseen here,
    // and the view counts as shown.
    bool firstFrameShown() const { return !m_confirmsFrames || m_framesShown > 0; }
    const std::optional<QRectF>& selection() const { return m_selection; }
    const std::optional<CapturableWindow>& highlightedWindow() const { return m_highlighted; }
    const DisplayCapture& display() const { return m_display; }
    // The selection in AppKit global points.
    QRectF globalRect(const QRectF& viewRect) const;

    // The pointer is over this view at `viewPoint` (view coordinates): its
    // loupe shows there. A view the pointer is not over shows none.
    void pointerEntered(const QPointF& viewPoint);

    // Keys that belong to the view holding the selection (Return, arrows).
    bool handleSelectionKey(int key, Qt::KeyboardModifiers modifiers);

protected:
    // None on X11: the view paints its frames band by band and sends them (X11FramePresenter).
    QPaintEngine* paintEngine() const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paintOverlay(QPainter& painter);
    void paintThroughBackingStore();
    void noteFrameShown();
    void updatePointer(const QPointF& point);
    void beginDrag(const QPointF& point);
    void updateDrag(const QPointF& point);
    std::optional<QRectF> endDrag(const QPointF& point);
    void commitSelection();
    // The choices, each ending the presentation (a controller is attached).
    void finishWithWindow(std::uint32_t id);
    void finishWithArea(const QRectF& global);
    void finishWithDisplay(const DisplayCapture* display);
    int cornerAt(const QPointF& point) const;
    void updateHoveredCorner();
    QRectF clearRect() const;
    void drawHandles(QPainter& painter, const QRectF& rect) const;
    void drawSizeBadge(QPainter& painter, const QRectF& selection) const;
    void drawLoupe(QPainter& painter) const;
    void drawLabel(QPainter& painter, const QString& text, double centreX, double bottomUp) const;
    QPointF cgGlobal(const QPointF& viewPoint) const;

    DisplayCapture m_display;
    CaptureOverlayController* m_controller;
    std::optional<QRectF> m_selection;
    std::optional<CapturableWindow> m_highlighted;
    bool m_windowMode = false;
    std::optional<QPointF> m_dragStart;
    std::optional<QPointF> m_resizeAnchor; // the corner opposite the one being dragged
    QPointF m_cursor;
    bool m_pointerHere = false; // the pointer is over this view (its loupe shows)
    int m_hoveredCorner = -1;
    QElapsedTimer m_hoverStarted;
    QTimer m_hoverTimer;
    int m_hoverFrames = 0;
    std::unique_ptr<X11FramePresenter> m_presenter;
    bool m_confirmsFrames = false; // the first frame counts once the X server has it
    int m_framesShown = 0; // since last shown
    unsigned m_shownTimes = 0;
};

}
