/*
 * Draws a draggable pill and turns a press followed by enough movement into a file drag. The press
 * stores a start point, moves are measured against it, and crossing the threshold asks the model
 * for a copy, which arrives later through a callback. The start point doubles as the pressed
 * state: a release clears it, which also stops a copy still being made from starting a drag. The
 * drag then blocks until the drop, whose outcome is recorded on the promise before the promise is
 * settled.
 */
#include "KivoVeskApp/Review/RecordingDragHandleView.h"

#include "KivoVeskApp/Editor/VeskBarText.h"
#include "KivoVeskApp/Review/RecordingFilePromise.h"
#include "KivoVeskApp/Review/RecordingReviewCancellation.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "KivoVeskApp/Review/RecordingReviewText.h"
#include "Platform/CancelledError.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtGui/QDrag>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace kivo {

namespace {

// Another application reads the dropped file after the drag has ended on our
// side, and the review window may have closed by then: the last drag (and its
// data) stays with the application until the next one starts.
QPointer<QDrag>& recordingLastDrag()
{
    // The QPointer turns null when the drag is destroyed elsewhere, so deleting through it later
    // cannot hit a dead object.
    static QPointer<QDrag> drag;
    return drag;
}

}

// The model is kept as a bare pointer and must outlive the handle's mouse handling. The two
// default functions can be replaced, so a drag can run without the platform's blocking loop.
RecordingDragHandleView::RecordingDragHandleView(RecordingReviewModel& model, const QString& title, ErrorHandler error, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_title(title)
    , m_error(std::move(error))
    , m_runDrag([](QDrag& drag) { return drag.exec(Qt::CopyAction); })
    , m_buttonIsDown([] { return QGuiApplication::mouseButtons() & Qt::LeftButton; })
{
    setCursor(Qt::OpenHandCursor);
    setToolTip(reviewText("Drag MP4 \u00b7 Hold Alt at drop to keep open"));
    setAccessibleName(title);
    setFocusPolicy(Qt::NoFocus);
}

RecordingDragHandleView::~RecordingDragHandleView() = default;

// m_isEnabled holds only this handle's own setting, while isEnabled() also turns false with a
// disabled parent. Mouse handling reads the first, painting the second.
void RecordingDragHandleView::setHandleEnabled(bool enabled)
{
    m_isEnabled = enabled;
    setEnabled(enabled);
}

QSize RecordingDragHandleView::sizeHint() const
{
    // Painting takes 40 of the 58 extra points (8 + 16 + 8 before the text, 8 after it). A title
    // 70 wide gives 128; one 40 wide gives 98 and is raised to 120.
    const double width = std::max(measuredTextWidth(m_title, 12, QFont::Medium) + 58, 120.0);
    return QSize(int(std::ceil(width)), 28);
}

void RecordingDragHandleView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRectF bounds = QRectF(rect());
    QPainterPath pill;
    pill.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(pill, m_start ? PlissaChrome::inkTertiary().color() : PlissaChrome::hairline().color());
    const QColor ink = PlissaChrome::ink().color();
    // Rendered at the screen's density: at a ratio of 1.5 the 16-point grip is made 24 pixels wide
    // and stays sharp.
    const int pixels = int(std::ceil(16 * devicePixelRatioF()));
    const QImage grip = PlissaSymbolImage::tintedImage(PlissaSymbol(PlissaIcon::reorder), ink, pixels);
    painter.drawImage(QRectF(8, bounds.center().y() - 8, 16, 16), grip);
    const QFont font = barFont(12, QFont::Medium);
    painter.setFont(font);
    painter.setPen(ink);
    const QFontMetricsF metrics(font);
    const QRectF textArea(8 + 16 + 8, 0, bounds.width() - (8 + 16 + 8) - 8, bounds.height());
    painter.setClipRect(textArea);
    // The baseline lies half a capital's height below the middle, which centres the capitals in
    // the pill.
    painter.drawText(QPointF(textArea.left(), bounds.center().y() + metrics.capHeight() / 2),
        metrics.elidedText(m_title, Qt::ElideRight, textArea.width()));
}

void RecordingDragHandleView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_isEnabled)
        return QWidget::mousePressEvent(event);
    // Window coordinates keep the measured travel right even if the handle itself shifts within
    // the window between press and move.
    m_start = mapTo(window(), event->position().toPoint());
    update();
    event->accept();
}

void RecordingDragHandleView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_start.reset();
    update();
}

void RecordingDragHandleView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        beginDragIfNeeded(mapTo(window(), event->position().toPoint()));
}

void RecordingDragHandleView::beginDragIfNeeded(QPoint windowPoint)
{
    // m_preparing covers the wait for the copy and m_promise the running drag, so moves arriving
    // in either phase cannot start a second one.
    if (!m_isEnabled || m_promise || m_preparing || !m_start)
        return;
    const QPoint travel = windowPoint - *m_start;
    // Straight-line distance: a travel of (2, 2) is about 2.83 and still waits, (3, 0) is exactly
    // 3 and goes on.
    if (std::hypot(double(travel.x()), double(travel.y())) < dragThreshold)
        return;
    // Set before the request, because a callback run within the call would otherwise clear the
    // flag first and leave it stuck on.
    m_preparing = true;
    const QPointer<RecordingDragHandleView> weak(this);
    m_model->makeFilePromise([weak](std::optional<std::shared_ptr<RecordingFilePromise>> promise, std::exception_ptr error) {
        if (!weak)
            return;
        weak->m_preparing = false;
        if (error) {
            // A cancellation is not reported, and the start point stays, so a further move with
            // the button held asks again. A real error clears it and needs a new press.
            if (isReviewCancellation(error))
                return;
            weak->m_start.reset();
            weak->update();
            if (weak->m_error)
                weak->m_error(error);
            return;
        }
        // The button went up while the copy was made: no drag.
        if (!weak->m_start || !weak->m_buttonIsDown())
            return;
        weak->runDrag(*promise);
    });
}

void RecordingDragHandleView::runDrag(const std::shared_ptr<RecordingFilePromise>& promise)
{
    promise->onFailure = m_error;
    m_promise = promise;
    // Frees the previous drag and its data only now, when the next one replaces it.
    delete recordingLastDrag().data();
    auto* drag = new QDrag(this);
    recordingLastDrag() = drag;
    drag->setMimeData(promise->makeMimeData());
    const QPointer<RecordingDragHandleView> alive(this);
    const Qt::DropAction action = m_runDrag(*drag);
    // Qt names the receiving widget only when it is one of ours.
    const bool ownWindow = drag->target() != nullptr;
    // As a child of the handle the drag would be destroyed with it; the application as parent
    // keeps its data readable.
    drag->setParent(QCoreApplication::instance());
    // The keys are queried from the system at this moment, since the state known from past events
    // may be stale after the drag.
    promise->recordDrop({ action, QGuiApplication::queryKeyboardModifiers(), ownWindow });
    // The drop may close the window, and this handle with it.
    if (alive) {
        m_promise.reset();
        m_start.reset();
        update();
    }
    // Comes last and touches no member, because the accepted handler it may call can destroy this
    // handle.
    promise->evaluate();
}

}
