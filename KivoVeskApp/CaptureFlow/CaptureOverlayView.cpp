/*
 * Covers one display with its frozen still and turns pointer and key input there into a capture or
 * recording outcome. Mouse and key handlers change the selection, the highlighted window or the
 * drag state and ask for a repaint; paintOverlay then draws the whole picture from that state. A
 * finished choice goes through one of the finishWith methods to the controller, which is shared by
 * the views and ends the presentation. Input and painting use y-down view coordinates, which are
 * converted to global ones for the controller and to y-up ones for the geometry helpers. A view
 * can serve again after reuse(), followed by showOnDisplay().
 */
#include "KivoVeskApp/CaptureFlow/CaptureOverlayView.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVeskApp/Canvas/VeskCanvasCursors.h"
#include "KivoVeskApp/CaptureFlow/CaptureFlowLog.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayController.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayGeometry.h"
#include "KivoVeskApp/CaptureFlow/OwnWindowConcealment.h"
#include "KivoVeskApp/CaptureFlow/X11FramePresenter.h"
#include "Platform/BackingStoreMemory.h"
#include "Platform/PagePopulation.h"

#include <QtGui/QBackingStore>
#include <QtGui/QCloseEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <array>
#include <atomic>
#include <cmath>

namespace kivo {

namespace {

// One setting for all views; atomic, so it can be read and written from different threads.
std::atomic<bool> overlayReduceMotion { false };
const QColor overlayDimColor(0, 0, 0, static_cast<int>(0.45 * 255));
constexpr double cornerHitBox = 8;
// Six ticks of the 16 ms hover timer: 6 x 16 = 96 ms.
constexpr double hoverSeconds = 0.096;

// Runs clockwise from the top left, and other code depends on that order: the opposite corner is
// (i + 2) % 4, and even and odd indexes pick the two diagonal resize cursors.
std::array<QPointF, 4> overlayCorners(const QRectF& rect)
{
    return { rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft() };
}

QFont overlayLabelFont()
{
    return VeskCanvasCursors::dimensionLabelAttributes().font;
}

}

// The window has no parent, so its lifetime is up to whoever created it. The window manager is
// bypassed on X11, which lets the view cover panels and take the exact geometry it asks for.
CaptureOverlayView::CaptureOverlayView(const DisplayCapture& display, CaptureOverlayController* controller)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint)
    , m_display(display)
    , m_controller(controller)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    OwnWindowConcealment::leaveInSight(this);
    // Qt no longer clears the background before a paint, so the paint code has to cover the area
    // itself; it does so by drawing the still over the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    // Without tracking, moves arrive only while a button is down, and the loupe, window highlight
    // and corner hover would not follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(VeskCanvasCursors::crosshairCursor());
    setWindowTitle(QStringLiteral("Kivo Vesk Capture"));
    // toAlignedRect rounds outward, so a fractional display frame is still fully covered.
    setGeometry(display.space.cgFrame.toAlignedRect());
    // The X server answers when it has drawn a frame, whoever sent it.
    m_confirmsFrames = QGuiApplication::platformName() == QLatin1String("xcb");
    if (X11FramePresenter::isAvailable()) {
        // No backing store: a screen-sized shared segment made afresh after
        // a pause cost the first frame more than everything else together.
        m_presenter = std::make_unique<X11FramePresenter>();
        setAttribute(Qt::WA_PaintOnScreen);
    }
    m_hoverTimer.setInterval(16);
    // Stops when the corner or selection is gone, after six ticks, or once the animation time is
    // over. The update after the stop is needed: it paints the handle in its final size.
    connect(&m_hoverTimer, &QTimer::timeout, this, [this] {
        if (m_hoveredCorner < 0 || !m_selection || ++m_hoverFrames > 6
            || m_hoverStarted.elapsed() / 1000.0 >= hoverSeconds) {
            m_hoverTimer.stop();
        }
        update();
    });
}

CaptureOverlayView::~CaptureOverlayView() = default;

// Clears what the last presentation left behind, so an old selection, drag or highlight cannot
// show on the new still. The count of shown frames is not reset here but in showOnDisplay.
void CaptureOverlayView::reuse(const DisplayCapture& display, CaptureOverlayController* controller)
{
    m_display = display;
    m_controller = controller;
    m_selection.reset();
    m_highlighted.reset();
    m_dragStart.reset();
    m_resizeAnchor.reset();
    m_cursor = QPointF();
    m_pointerHere = false;
    m_hoveredCorner = -1;
    m_hoverTimer.stop();
    setCursor(VeskCanvasCursors::crosshairCursor());
    setGeometry(display.space.cgFrame.toAlignedRect());
}

// Makes the memory for the first paint ready ahead of time and returns the bytes populated, or 0
// if there is no backing store or populating failed. With a presenter there is no backing store to
// fill, so the presenter prepares its own memory.
std::size_t CaptureOverlayView::prepareBackingStore()
{
    winId(); // the native window, which brings the backing store
    if (m_presenter)
        return X11FramePresenter::prepare();
    QBackingStore* store = backingStore();
    if (!store)
        return 0;
    const std::span<std::byte> memory = BackingStoreMemory::sizedFor(*store, size());
    return PagePopulation::populateForWriting(memory.data(), memory.size()) ? memory.size() : 0;
}

// Qt expects a null engine from a WA_PaintOnScreen widget that does its own drawing. Once
// paintThroughBackingStore has dropped the presenter, the normal engine is returned and QPainter
// works on this widget again.
QPaintEngine* CaptureOverlayView::paintEngine() const
{
    return m_presenter ? nullptr : QWidget::paintEngine();
}

void CaptureOverlayView::setReduceMotion(bool reduce)
{
    overlayReduceMotion = reduce;
}

bool CaptureOverlayView::reduceMotion()
{
    return overlayReduceMotion;
}

// Resetting the frame count makes the next paint count as the first of this showing, and the new
// m_shownTimes makes confirmations still queued from an earlier showing void.
void CaptureOverlayView::showOnDisplay()
{
    m_framesShown = 0;
    ++m_shownTimes;
    if (QGuiApplication::platformName() != QLatin1String("wayland")) {
        show();
        return;
    }
    // A Wayland client cannot position its own window, so the output is chosen instead. A screen
    // with exactly this frame wins even over an earlier one that merely contains the centre;
    // without a match the full-screen window goes wherever the desktop puts it.
    const QRect frame = m_display.space.cgFrame.toAlignedRect();
    QScreen* target = nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->geometry() == frame || (!target && screen->geometry().contains(frame.center())))
            target = screen;
    winId(); // the native window, so its screen can be set before it shows
    if (target && windowHandle())
        windowHandle()->setScreen(target);
    showFullScreen();
}

// A choice begun in one mode has no meaning in the other, so selection, highlight and running drag
// are all dropped.
void CaptureOverlayView::setWindowMode(bool windowMode)
{
    m_windowMode = windowMode;
    m_highlighted.reset();
    m_selection.reset();
    m_dragStart.reset();
    update();
}

// Returns without a repaint when there is nothing to clear, so repeated calls are cheap. A drag in
// progress keeps its start point.
void CaptureOverlayView::clearSelection()
{
    if (!m_selection && !m_highlighted)
        return;
    m_selection.reset();
    m_highlighted.reset();
    update();
}

// View and CG space both run downward, so adding the display's origin is enough: (100, 50) on a
// display at (1920, 0) becomes (2020, 50).
QPointF CaptureOverlayView::cgGlobal(const QPointF& viewPoint) const
{
    return viewPoint + m_display.space.cgFrame.topLeft();
}

// Goes through CG global space to the y-up global space, the form that the finished areas and
// displayAt use.
QRectF CaptureOverlayView::globalRect(const QRectF& viewRect) const
{
    return m_display.space.appKitRect(viewRect.translated(m_display.space.cgFrame.topLeft()));
}

void CaptureOverlayView::enterEvent(QEnterEvent* event)
{
    activateWindow();
    updatePointer(event->position());
}

// m_cursor keeps its last value; a drag that goes on outside the view still shows its loupe,
// because paintOverlay also tests m_dragStart.
void CaptureOverlayView::leaveEvent(QEvent*)
{
    m_pointerHere = false;
    update();
}

// Does what an enter event does to the pointer state, but without activating the window.
void CaptureOverlayView::pointerEntered(const QPointF& viewPoint)
{
    updatePointer(viewPoint);
}

void CaptureOverlayView::updatePointer(const QPointF& point)
{
    m_cursor = point;
    m_pointerHere = QRectF(rect()).contains(point);
    if (m_windowMode && m_controller && !m_controller->desktopPicksWindows()) {
        // The other views are cleared first, so a window that spans two displays is highlighted
        // just where the pointer is.
        m_controller->clearSelections(this);
        m_highlighted = m_controller->windowAt(cgGlobal(point));
    }
    updateHoveredCorner();
    update();
}

// Returns the index of the nearest corner in reach, or -1. On a small selection several corners
// can be in reach: with a width of 10 and the pointer 4 from the left corner, distances 4 and 6
// pick the left one. A tie goes to the lower index.
int CaptureOverlayView::cornerAt(const QPointF& point) const
{
    if (!m_selection)
        return -1;
    int best = -1;
    double bestDistance = 0;
    const auto corners = overlayCorners(*m_selection);
    for (int i = 0; i < 4; ++i) {
        const QPointF d = corners[i] - point;
        // The reach is a square, not a circle: a point 8 off on both axes still counts, although
        // it is about 11.3 away.
        if (std::abs(d.x()) > cornerHitBox || std::abs(d.y()) > cornerHitBox)
            continue;
        const double distance = std::hypot(d.x(), d.y());
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void CaptureOverlayView::updateHoveredCorner()
{
    const int corner = !m_windowMode && m_selection ? cornerAt(m_cursor) : -1;
    // Moves within the same corner must not restart the animation, or the handle would never
    // finish growing.
    if (corner == m_hoveredCorner)
        return;
    m_hoverTimer.stop();
    m_hoveredCorner = corner;
    m_hoverStarted.start();
    m_hoverFrames = 0;
    if (corner < 0) {
        setCursor(VeskCanvasCursors::crosshairCursor());
        return;
    }
    // Corners 0 and 2 (top-left, bottom-right on screen) share one diagonal.
    setCursor(corner % 2 == 0 ? VeskCanvasCursors::nwseResizeCursor() : VeskCanvasCursors::neswResizeCursor());
    // With reduced motion no timer is needed, since drawHandles then draws the hovered handle at
    // full size at once.
    if (!reduceMotion())
        m_hoverTimer.start();
}

// Like the other finishWith methods, it uses m_controller unchecked; the callers have tested it.
// The id may also be desktopPickerWindowID, which stands for a window yet to be picked.
void CaptureOverlayView::finishWithWindow(std::uint32_t id)
{
    VeskOverlayOutcome outcome;
    if (m_controller->isRecordingSelection())
        outcome.recording = VeskRecordingTarget { VeskRecordingTarget::Kind::window, id, {} };
    else
        outcome.capture = VeskCaptureSelection::window(id, m_display);
    m_controller->finish(outcome, nullptr);
}

void CaptureOverlayView::finishWithArea(const QRectF& global)
{
    VeskOverlayOutcome outcome;
    if (m_controller->isRecordingSelection()) {
        // A selection that yields no recording target leaves the overlay up, with the selection
        // still shown, so the user can go on.
        outcome.recording = CaptureOverlayController::recordingTargetForSelection(global, &m_display, nullptr);
        if (!outcome.recording)
            return;
    } else {
        outcome.capture = VeskCaptureSelection::area(m_display, global);
    }
    m_controller->finish(outcome, nullptr);
}

// Fills in a recording target alone, so it is called just for recording selections. A null display
// means the one this view covers.
void CaptureOverlayView::finishWithDisplay(const DisplayCapture* display)
{
    VeskOverlayOutcome outcome;
    outcome.recording = VeskRecordingTarget { VeskRecordingTarget::Kind::display, display ? display->id : m_display.id, {} };
    m_controller->finish(outcome, nullptr);
}

void CaptureOverlayView::mousePressEvent(QMouseEvent* event)
{
    activateWindow();
    setFocus(Qt::MouseFocusReason);
    // This view keeps its own selection, because the press may be on one of its corners and start
    // a resize.
    if (m_controller)
        m_controller->clearSelections(this);
    m_cursor = event->position();
    if (!m_windowMode) {
        beginDrag(m_cursor);
        return;
    }
    if (!m_controller)
        return;
    // Two global forms are needed here: displayAt takes a y-up point, while windowAt takes a CG
    // point.
    const QPointF global = globalRect(QRectF(m_cursor, QSizeF(0, 0))).topLeft();
    // The desktop's picker comes first, as no window can be looked up then. A click beside all
    // windows picks the whole display for a recording and does nothing for a capture.
    if (m_controller->desktopPicksWindows())
        finishWithWindow(CaptureOverlayController::desktopPickerWindowID);
    else if (const auto window = m_controller->windowAt(cgGlobal(m_cursor)))
        finishWithWindow(window->id);
    else if (m_controller->isRecordingSelection())
        finishWithDisplay(CaptureOverlayController::displayAt(global, m_controller->displays()));
}

// Starts either a resize or a new selection. A press on a corner keeps the selection and fixes the
// opposite corner as anchor, so a grab at corner 1 (top right) anchors corner 3 (bottom left). A
// press elsewhere drops the old selection.
void CaptureOverlayView::beginDrag(const QPointF& point)
{
    const int corner = cornerAt(point);
    m_resizeAnchor.reset();
    if (corner >= 0)
        m_resizeAnchor = overlayCorners(*m_selection)[(corner + 2) % 4];
    m_dragStart = point;
    m_cursor = point;
    m_pointerHere = true;
    if (corner < 0)
        m_selection.reset();
    updateHoveredCorner();
    update();
}

void CaptureOverlayView::updateDrag(const QPointF& point)
{
    if (!m_dragStart)
        return;
    m_cursor = point;
    // The pointer stops on the screen's last column and row, a point short of
    // its right and bottom edges: a drag from or to them takes them in.
    const auto reach = [this](const QPointF& at) {
        return QPointF(at.x() >= width() - 1 ? width() : at.x(), at.y() >= height() - 1 ? height() : at.y());
    };
    // A resize is measured from the anchor, a new selection from the press point. Normalizing
    // allows dragging in any direction, even across the anchor. In a 1920-wide view, a drag from
    // (100, 100) to (1919, 50) gives x 100 to 1920 and y 50 to 100.
    const QPointF from = m_resizeAnchor ? *m_resizeAnchor : *m_dragStart;
    const QRectF spanned = QRectF(reach(from), reach(point)).normalized();
    // During a drag the pointer can report positions outside the widget, so the result is cut to
    // the view.
    m_selection = spanned.intersected(QRectF(rect()));
    updateHoveredCorner();
    update();
}

// Applies the release point first, so it counts even if no move event came before it. A result
// under 4 points in either direction is treated as a click: the selection is dropped and nothing
// is returned, which mouseReleaseEvent takes as the whole display when recording.
std::optional<QRectF> CaptureOverlayView::endDrag(const QPointF& point)
{
    if (!m_dragStart)
        return std::nullopt;
    updateDrag(point);
    m_dragStart.reset();
    m_resizeAnchor.reset();
    if (m_selection && !m_selection->isNull() && m_selection->width() >= 4 && m_selection->height() >= 4)
        return m_selection;
    m_selection.reset();
    update();
    return std::nullopt;
}

void CaptureOverlayView::mouseMoveEvent(QMouseEvent* event)
{
    // A move without the left button held does not stretch the selection, even if a drag start is
    // still set.
    if (m_dragStart && (event->buttons() & Qt::LeftButton) && !m_windowMode)
        updateDrag(event->position());
    else
        updatePointer(event->position());
}

void CaptureOverlayView::mouseReleaseEvent(QMouseEvent* event)
{
    // In window mode the press has already made the choice.
    if (m_windowMode)
        return;
    const auto selection = endDrag(event->position());
    if (!m_controller)
        return;
    if (selection) {
        finishWithArea(globalRect(*selection));
    } else if (m_controller->isRecordingSelection()) {
        const QPointF global = globalRect(QRectF(event->position(), QSizeF(0, 0))).topLeft();
        finishWithDisplay(CaptureOverlayController::displayAt(global, m_controller->displays()));
    }
}

// The keyboard's way to finish. A highlighted window goes before the desktop's picker, and an area
// has to meet the same 4-point minimum as a drag.
void CaptureOverlayView::commitSelection()
{
    if (!m_controller)
        return;
    if (m_windowMode && m_highlighted)
        return finishWithWindow(m_highlighted->id);
    if (m_windowMode && m_controller->desktopPicksWindows())
        return finishWithWindow(CaptureOverlayController::desktopPickerWindowID);
    if (!m_selection || m_selection->width() < 4 || m_selection->height() < 4)
        return;
    finishWithArea(globalRect(*m_selection));
}

// Returns whether the key was used up. Arrows count as used even when there is nothing to move, so
// they are not passed on to QWidget.
bool CaptureOverlayView::handleSelectionKey(int key, Qt::KeyboardModifiers modifiers)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        commitSelection();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (!m_selection || m_windowMode)
            return true;
        const double step = modifiers & Qt::ShiftModifier ? 10 : 1;
        QPointF delta(key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0,
            key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0);
        QRectF moved = m_selection->translated(delta);
        // The selection is moved without changing its size, so its position is limited by the view
        // minus that size. With a width of 200 in a view of 1920, Shift+Right from 1715 would give
        // 1725 and stops at 1720.
        moved.moveLeft(std::min(std::max(moved.left(), 0.0), width() - moved.width()));
        moved.moveTop(std::min(std::max(moved.top(), 0.0), height() - moved.height()));
        m_selection = moved;
        update();
        return true;
    }
    default:
        return false;
    }
}

void CaptureOverlayView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Alt+F4 is the desktop's close key: on X11 the overlay's keyboard grab
    // keeps it from the window manager, so the overlay closes itself.
    if (key == Qt::Key_Escape || (key == Qt::Key_F4 && event->modifiers() == Qt::AltModifier)) {
        if (m_controller)
            m_controller->cancel();
        return;
    }
    if (key == Qt::Key_Space) {
        // The drag ends even if the mode stays as it is, which is the case for a scrolling
        // capture: it has no window mode to switch to.
        m_dragStart.reset();
        if (m_controller && (m_controller->isRecordingSelection() || m_controller->mode() != CaptureMode::scrolling))
            m_controller->toggleWindowMode();
        return;
    }
    if (key == Qt::Key_F && m_controller && m_controller->isRecordingSelection()) {
        // The pointer decides, not this view, since the keyboard grab may deliver the key to a
        // window on another display. If no display contains the pointer, finishWithDisplay falls
        // back to this view's own.
        const QPointF pointer = m_controller->pointerLocation();
        const auto* display = [&]() -> const DisplayCapture* {
            for (const auto& d : m_controller->displays())
                if (d.space.cgFrame.contains(pointer))
                    return &d;
            return nullptr;
        }();
        finishWithDisplay(display);
        return;
    }
    // Return and the arrows go to the overlay window that holds the choice, which
    // need not be the one the keyboard grab delivers to.
    CaptureOverlayView* holder = this;
    // The search is skipped if this view has a choice itself. If several others have one, the last
    // in the controller's list is used.
    if (m_controller && !m_selection && !m_highlighted)
        for (auto* view : m_controller->views())
            if (view->selection() || view->highlightedWindow())
                holder = view;
    if (!holder->handleSelectionKey(key, event->modifiers()))
        QWidget::keyPressEvent(event);
}

void CaptureOverlayView::closeEvent(QCloseEvent* event)
{
    if (!m_controller)
        return QWidget::closeEvent(event);
    // Closed by the desktop (Alt+F4 on Wayland, a close request): the overlay
    // ends as Escape ends it. Closing this one window alone would leave the
    // capture waiting for a choice no window can make, and every later capture
    // refused. The controller hides its windows itself, keeping them for the
    // next presentation.
    event->ignore();
    m_controller->cancel();
}

// The part to show undimmed, in view coordinates; empty if nothing is chosen. A window is cut to
// this display: with the display at x = 1920, a window from 1800 to 2200 shows as 0 to 280.
QRectF CaptureOverlayView::clearRect() const
{
    if (m_windowMode) {
        if (!m_highlighted)
            return {};
        return m_highlighted->frame.translated(-m_display.space.cgFrame.topLeft()).intersected(QRectF(rect()));
    }
    return m_selection.value_or(QRectF());
}

void CaptureOverlayView::paintEvent(QPaintEvent* event)
{
    if (!m_presenter) {
        {
            QPainter painter(this);
            paintOverlay(painter);
        }
        // The toolkit sends this frame once the paint returns: it counts as
        // shown when the server has handled that (and only while the view
        // still shows the presentation it was painted for).
        if (m_confirmsFrames && m_framesShown == 0)
            QMetaObject::invokeMethod(this, [this, shownTimes = m_shownTimes] {
                X11FramePresenter::waitForServer();
                // The view may have been hidden or shown again before this queued call runs; a
                // frame of an earlier showing must not make the new one count as ready.
                if (shownTimes == m_shownTimes && isVisible())
                    noteFrameShown();
            }, Qt::QueuedConnection);
        return;
    }
    // The first frame waits until the server has drawn it: the overlay
    // counts as ready only then.
    const bool first = m_framesShown == 0;
    if (first)
        captureFlowStage("Overlay first frame painting");
    if (!m_presenter->present(this, event->region(), first, [this](QPainter& painter) {
            if (m_display.image.isNull())
                painter.fillRect(rect(), Qt::black); // every pixel of the band, as the presenter needs
            paintOverlay(painter);
        })) {
        paintThroughBackingStore();
        return;
    }
    if (first)
        captureFlowStage("Overlay first frame drawn");
    noteFrameShown();
}

// Tests the count before raising it, so the controller hears of one frame per showing, even if
// several paints were confirmed.
void CaptureOverlayView::noteFrameShown()
{
    if (m_framesShown++ == 0 && m_controller)
        m_controller->firstFrameShown();
}

void CaptureOverlayView::paintThroughBackingStore()
{
    // The server took none of the frame (a window depth the frame's pixels do
    // not fit, a refused request): the toolkit paints this window from now
    // on, the whole of it, and the first frame counts once that is drawn.
    captureFlowLog().notice("Overlay paints through the toolkit: the X server refused its own frames");
    // The presenter has to go first: from then on paintEngine returns Qt's engine and paintEvent
    // takes the toolkit path. The repaint is queued because this runs inside a paint event. The
    // frame count is still 0, so that repaint is handled as the first frame.
    m_presenter.reset();
    setAttribute(Qt::WA_PaintOnScreen, false);
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

// Draws in layers: still, dimming, the chosen part again undimmed, then outline, handles and
// labels, with the loupe and the instruction on top.
void CaptureOverlayView::paintOverlay(QPainter& painter)
{
    const QRectF bounds(rect());
    painter.drawImage(bounds, m_display.image);
    painter.fillRect(bounds, overlayDimColor);
    const QRectF clear = clearRect();
    if (!clear.isEmpty()) {
        painter.save();
        // The still is drawn again with the same target rectangle and just clipped, so the bright
        // part lines up exactly with the dimmed picture around it.
        painter.setClipRect(clear, Qt::IntersectClip);
        painter.drawImage(bounds, m_display.image);
        painter.restore();
        painter.setRenderHint(QPainter::Antialiasing);
        VeskCanvasCursors::drawSelectionOutline(painter, clear, 1);
        if (!m_windowMode)
            drawHandles(painter, clear);
        if (m_windowMode && m_highlighted) {
            // In y-up space bottom() is the window's upper edge, and the label sits 40 below it.
            // The floor of 64 keeps it clear of the instruction, which spans 24 to 52: an upper
            // edge at 90 would give 50 and becomes 64.
            const QRectF up = CaptureOverlayGeometry::flipped(clear, height());
            drawLabel(painter, QString::fromStdString(CaptureOverlayGeometry::windowLabel(*m_highlighted)),
                clear.center().x(), std::max(up.bottom() - 40, 64.0));
        } else if (!m_windowMode) {
            drawSizeBadge(painter, clear);
        }
    }
    // Only where the pointer is (or a drag goes on): a view the pointer has
    // not reached has no loupe of its own.
    if (!m_windowMode && (m_pointerHere || m_dragStart))
        drawLoupe(painter);
    using Context = CaptureOverlayGeometry::InstructionContext;
    const Context context = !m_controller ? Context::controllerGone
        : m_controller->isRecordingSelection() ? Context::recording
                                               : Context::capture;
    const bool scrolling = m_controller && m_controller->mode() == CaptureMode::scrolling;
    const bool desktopPicker = m_windowMode && m_controller && m_controller->desktopPicksWindows();
    const std::string instruction = desktopPicker ? CaptureOverlayGeometry::desktopPickerInstruction(context)
                                                  : CaptureOverlayGeometry::instructionText(context, m_windowMode, scrolling);
    drawLabel(painter, QString::fromStdString(instruction), width() / 2.0, 24);
}

// t runs from 0 to 1 for the hovered corner and stays 0 for the rest. The handle grows from 8 to
// 12 points and its shadow darkens with it; 48 ms into the animation, t is 0.5 and the diameter
// 10.
void CaptureOverlayView::drawHandles(QPainter& painter, const QRectF& rect) const
{
    const auto corners = overlayCorners(rect);
    for (int i = 0; i < 4; ++i) {
        double t = 0;
        if (i == m_hoveredCorner)
            t = reduceMotion() ? 1 : std::clamp(m_hoverStarted.elapsed() / 1000.0 / hoverSeconds, 0.0, 1.0);
        const double d = 8 + 4 * t;
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, static_cast<int>((0.12 + 0.12 * t) * 255)));
        painter.drawEllipse(corners[i] + QPointF(0, 1), d / 2 + 1 + t, d / 2 + 1 + t);
        painter.setBrush(Qt::white);
        painter.setPen(QPen(QColor(0, 0, 0, 51), 1));
        painter.drawEllipse(corners[i], d / 2, d / 2);
        painter.restore();
    }
}

void CaptureOverlayView::drawSizeBadge(QPainter& painter, const QRectF& selection) const
{
    const double h = height();
    const QRectF selectionUp = CaptureOverlayGeometry::flipped(selection, h);
    const QString text = QString::fromStdString(CaptureOverlayGeometry::sizeBadgeText(selectionUp, m_display.space));
    const double textWidth = QFontMetricsF(overlayLabelFont()).horizontalAdvance(text);
    const double badgeWidth = std::min(std::max(width() - 16.0, 0.0), textWidth + 18);
    const QPointF cursorUp(m_cursor.x(), h - m_cursor.y());
    const QRectF boundsUp(0, 0, width(), h);
    // The loupe's place is kept free whether or not the loupe is drawn, so the badge depends on
    // the cursor position as well as the selection.
    const QRectF loupeUp = CaptureOverlayGeometry::loupeFrame(cursorUp, boundsUp);
    const QRectF frameUp = CaptureOverlayGeometry::sizeBadgeFrame(badgeWidth, CaptureOverlayGeometry::badgeHeight,
        selectionUp, boundsUp, loupeUp);
    if (frameUp.isEmpty())
        return;
    VeskCanvasCursors::drawDimensionLabel(painter, text, CaptureOverlayGeometry::flipped(frameUp, h));
}

// The frame is a square with the magnified pixels and, under it, a strip for the coordinates. It
// is laid out in y-up space and flipped once, after which everything here is y-down.
void CaptureOverlayView::drawLoupe(QPainter& painter) const
{
    const double h = height();
    const QPointF cursorUp(m_cursor.x(), h - m_cursor.y());
    const QRectF frame = CaptureOverlayGeometry::flipped(
        CaptureOverlayGeometry::loupeFrame(cursorUp, QRectF(0, 0, width(), h)), h);
    const QRectF square(frame.left(), frame.top(), frame.width(), frame.width());
    const auto sample = CaptureOverlayGeometry::loupeSample(cursorUp, h, m_display.space.scale, m_display.image.size());
    // Near a border the sample reaches past the image; the missing part stays black from the fill
    // above.
    const QRect crop = sample.sample.intersected(m_display.image.rect());
    const double zoom = square.width() / sample.sample.width();
    QPainterPath outline;
    outline.addRoundedRect(frame, 8, 8);
    painter.save();
    painter.setClipPath(outline);
    painter.fillRect(frame, Qt::black);
    // Smoothing would blur the enlarged pixels, which are meant to appear as sharp squares.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!crop.isEmpty()) {
        // Shifts the cropped part by what was cut off, so the pointer's pixel stays in the centre.
        // At column 0 with r = 7, the sample starts at -7 and the image is drawn seven cells in
        // from the left.
        const QRectF target(square.left() + zoom * (crop.left() - sample.sample.left()),
            square.top() + zoom * (crop.top() - sample.sample.top()), zoom * crop.width(), zoom * crop.height());
        painter.drawImage(target, m_display.image, QRectF(crop));
    }
    const QPointF centre = square.center();
    const QRectF cell(centre.x() - zoom / 2, centre.y() - zoom / 2, zoom, zoom);
    // The lines stop at the edges of the centre cell, leaving the pointer's pixel visible.
    const std::array<QLineF, 4> crosshair {
        QLineF(centre.x(), square.top(), centre.x(), cell.top()),
        QLineF(centre.x(), cell.bottom(), centre.x(), square.bottom()),
        QLineF(square.left(), centre.y(), cell.left(), centre.y()),
        QLineF(cell.right(), centre.y(), square.right(), centre.y()),
    };
    // The wide black stroke goes under the thin white one, so the cross can be seen on light and
    // dark pixels alike.
    for (const auto& [colour, width] : { std::pair { QColor(Qt::black), 2.0 }, std::pair { QColor(Qt::white), 0.75 } }) {
        painter.setPen(QPen(colour, width));
        painter.setBrush(Qt::NoBrush);
        for (const auto& line : crosshair)
            painter.drawLine(line);
        painter.drawRect(cell);
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // 11 pixels, not points: "3839, 2159 px" then fits the loupe's width.
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Shows zero-based image pixels counted from the still's top left, not points.
    const QString label = QStringLiteral("%1, %2 px").arg(sample.column).arg(sample.row);
    const double labelWidth = QFontMetricsF(font).horizontalAdvance(label);
    painter.drawText(QPointF(frame.center().x() - labelWidth / 2, frame.bottom() - 6 - QFontMetricsF(font).descent()), label);
    // Lifts the clip before the outline is drawn; otherwise the outer half of its 2-point stroke
    // would be cut off.
    painter.restore();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

// bottomUp is the label's lower edge in y-up space. labelFrame may move or narrow the box to keep
// it inside the view.
void CaptureOverlayView::drawLabel(QPainter& painter, const QString& text, double centreX, double bottomUp) const
{
    const double textWidth = QFontMetricsF(overlayLabelFont()).horizontalAdvance(text);
    const QRectF frameUp = CaptureOverlayGeometry::labelFrame(textWidth, centreX, bottomUp, QSizeF(size()));
    VeskCanvasCursors::drawDimensionLabel(painter, text, CaptureOverlayGeometry::flipped(frameUp, height()));
}

}
