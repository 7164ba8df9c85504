/*
 * Draws the pill and turns a left press followed by a pull into one blocking drag. The press
 * stores its start point, moves measure their distance from it, and beginDragIfNeeded renders the
 * image and runs the drag once the threshold is reached. The start point and the dragging flag
 * together decide whether a move may start anything, and endPress clears the press on release, on
 * failure and after the drag. The drag object is held outside the handle, so the two can have
 * different lifetimes.
 */
#include "KivoVeskApp/Editor/VeskDragHandleView.h"

#include "KivoVeskApp/Editor/VeskBarText.h"
#include "KivoVeskApp/EditorModel/VeskEditorText.h"
#include "KivoVeskApp/EditorModel/VeskFilePromise.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"
#include "Platform/Log.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>

#include <cmath>

namespace kivo {

namespace {

const Logger& dragLog()
{
    static const Logger logger("org.kivo.KivoVesk", "VeskCapture");
    return logger;
}

constexpr double gripSize = 15;
constexpr double gripInset = 10;

// The drag image: the rendered PNG scaled into the handle's size.
QPixmap dragPixmap(const QByteArray& png, QSize bounds)
{
    QImage image = QImage::fromData(png, "PNG");
    if (image.isNull())
        return {};
    // The aspect ratio is kept: an 800 by 600 image in a 140 by 28 handle becomes about 37 by 28.
    return QPixmap::fromImage(image.scaled(bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Another application asks for the dropped data after the drag has ended on
// our side, and the editor may have closed by then: the last drag (and its
// data) stays with the application until the next one starts.
QPointer<QDrag>& lastDrag()
{
    // A QPointer turns null when its drag is destroyed elsewhere, so deleting what it holds acts
    // on a live drag or on null, which does nothing.
    static QPointer<QDrag> drag;
    return drag;
}

// Whether the drop landed on a window of this application: Qt names the
// receiving widget only when it is one of ours.
bool droppedOnOwnWindow(const QDrag& drag)
{
    return drag.target() != nullptr;
}

}

VeskDragHandleView::VeskDragHandleView(VeskEditorModel& model, ErrorHandler error, const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_error(std::move(error))
    , m_title(title)
    , m_runDrag([](QDrag& drag) { return drag.exec(Qt::CopyAction); })
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::OpenHandCursor);
    setToolTip(editorText("Drag PNG \u00b7 Hold Alt at drop to keep open"));
    setAccessibleName(title);
    setFocusPolicy(Qt::NoFocus);
}

VeskDragHandleView::~VeskDragHandleView() = default;

QSize VeskDragHandleView::sizeHint() const
{
    // The 58 is what paintEvent keeps free beside the title: inset 10, grip 15 and gap 4, on both
    // sides. A title 50 wide gives 108, raised to 120; one 80.2 wide gives 138.2, rounded up to
    // 139 so that the title is not clipped.
    const double width = std::max(measuredTextWidth(m_title, 12, QFont::Medium) + 58, 120.0);
    return QSize(int(std::ceil(width)), 28);
}

void VeskDragHandleView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = QRectF(rect());
    const double radius = std::min(14.0, bounds.height() / 2);
    QPainterPath pill;
    // The half-pixel inset puts the middle of the 1-wide outline at 0.5, so the stroke covers 0 to
    // 1 and stays inside the widget.
    pill.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(pill, m_pressed ? PlissaChrome::inkTertiary().color() : PlissaChrome::hairline().color());
    if (m_hovering) {
        painter.setPen(QPen(PlissaChrome::inkTertiary().color(), 1));
        painter.drawPath(pill);
    }
    const QColor ink = PlissaChrome::ink().color();
    // The grip is rendered in device pixels and drawn into a logical square of 15, which keeps it
    // sharp on scaled screens: at ratio 1.5, 22.5 is rounded up to 23.
    const int pixels = int(std::ceil(gripSize * devicePixelRatioF()));
    const QImage grip = PlissaSymbolImage::tintedImage(PlissaSymbol(PlissaIcon::reorder), ink, pixels);
    const double gripTop = bounds.center().y() - gripSize / 2;
    painter.drawImage(QRectF(gripInset, gripTop, gripSize, gripSize), grip);
    painter.drawImage(QRectF(bounds.width() - gripInset - gripSize, gripTop, gripSize, gripSize), grip);
    const QFont font = barFont(12, QFont::Medium);
    painter.setFont(font);
    painter.setPen(ink);
    const QFontMetricsF metrics(font);
    // The title is clipped between the grips and its capitals centred.
    const QRectF textArea(gripInset + gripSize + 4, 0, bounds.width() - 2 * (gripInset + gripSize + 4), bounds.height());
    const double textWidth = metrics.horizontalAdvance(m_title);
    // A title wider than the area starts left of it and loses the same amount at both ends: 82 in
    // an area of 62 loses 10 on each side.
    const double x = textArea.center().x() - textWidth / 2;
    painter.setClipRect(textArea);
    painter.drawText(QPointF(x, bounds.center().y() + metrics.capHeight() / 2), m_title);
}

void VeskDragHandleView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    update();
}

void VeskDragHandleView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    update();
}

void VeskDragHandleView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The colours are looked up on each paint, so a repaint is enough to pick up a new palette or
    // style.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        update();
}

void VeskDragHandleView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Stored in the window's coordinates; mouseMoveEvent maps its points the same way, as the
    // travel is the difference of the two.
    m_dragStart = mapTo(window(), event->position().toPoint());
    m_pressed = true;
    update();
    event->accept();
}

void VeskDragHandleView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    endPress();
}

void VeskDragHandleView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    beginDragIfNeeded(mapTo(window(), event->position().toPoint()));
}

void VeskDragHandleView::endPress()
{
    // Without a start point, further moves do nothing until the next press.
    m_dragStart.reset();
    m_pressed = false;
    update();
}

void VeskDragHandleView::beginDragIfNeeded(QPoint windowPoint)
{
    // The drag blocks inside this method while events may still arrive, so a move during it must
    // not start a second one.
    if (m_dragging || !m_dragStart)
        return;
    const QPoint travel = windowPoint - *m_dragStart;
    // The distance is a straight line: a travel of 2 by 2 is about 2.8 and waits, 3 by 0 starts
    // the drag.
    if (std::hypot(double(travel.x()), double(travel.y())) < dragThreshold)
        return;
    std::shared_ptr<VeskFilePromise> promise;
    try {
        promise = std::make_shared<VeskFilePromise>(*m_model);
    } catch (const std::exception& error) {
        // Ending the press keeps the moves that follow, with the button still down, from rendering
        // again and reporting the same error each time.
        endPress();
        if (m_error)
            m_error(error);
        return;
    }
    m_promise = promise;
    const QByteArray png = promise->pngBytes();
    auto* data = new QMimeData;
    data->setUrls({ QUrl::fromLocalFile(QString::fromStdString(promise->fileURL().string())) });
    data->setData(QStringLiteral("image/png"), png);
    delete lastDrag().data();
    auto* drag = new QDrag(this);
    lastDrag() = drag;
    drag->setMimeData(data);
    const QPixmap pixmap = dragPixmap(png, size());
    if (!pixmap.isNull()) {
        drag->setPixmap(pixmap);
        drag->setHotSpot(QPoint(pixmap.width() / 2, pixmap.height() / 2));
    }
    m_dragging = true;
    dragLog().info("Image drag session starting");
    const QPointer<VeskDragHandleView> alive(this);
    const Qt::DropAction action = m_runDrag(*drag);
    dragLog().info("Image drag session ended operation=" + std::to_string(int(action)));
    const bool ownWindow = droppedOnOwnWindow(*drag);
    // The drag was created as a child of this handle. Under the application it is no longer
    // deleted along with the handle.
    drag->setParent(QCoreApplication::instance());
    dragLog().info(std::string("Image drag drop destination ownWindow=") + (ownWindow ? "true" : "false"));
    // The query asks the system for the keys held now; the state Qt keeps from past events may be
    // stale after a drag.
    promise->recordDrop({ action, QGuiApplication::queryKeyboardModifiers(), ownWindow });
    // The drop may close the editor, and this handle with it.
    if (alive) {
        m_dragging = false;
        m_promise.reset();
        // The drag can swallow the button release, so mouseReleaseEvent may not come to end the
        // press.
        endPress();
    }
    // Comes last and goes through the local pointer, because closing the editor may destroy this
    // handle; no member is touched afterwards.
    promise->evaluateClose();
}

}
