#include "KivoVeskApp/Canvas/VeskCanvasView.h"

#include "KivoVesk/VeskGeometry.h"
#include "KivoVeskApp/Canvas/VeskCanvasAccessibility.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/Canvas/VeskInteractionRouter.h"
#include "KivoVeskApp/Canvas/VeskTextEditing.h"
#include "Platform/Localization.h"
#include "Platform/MainThread.h"
#include "Platform/QtPasteboard.h"

#include <QtCore/QPointer>
#include <QtGui/QNativeGestureEvent>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>

namespace kivo {

namespace {

// Widgets cannot be larger than this; a document zoomed past it is cut off at
// its bottom-right instead of making Qt refuse the size.
constexpr double largestWidgetSide = 16777215;

int widgetSide(double length)
{
    if (!(length > 0))
        return 0;
    return int(std::min(std::ceil(length - 1e-9), largestWidgetSide));
}

// The product when it is a number, else the fallback.
double productOr(double a, double b, double fallback)
{
    const double product = a * b;
    return std::isnan(product) ? fallback : product;
}

}

VeskCanvasView::VeskCanvasView(VeskEditorModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_router(std::make_shared<VeskInteractionRouter>(model))
    , m_clock(&Clock::system())
{
    MainThread::assertCurrent();
    const VeskSize output = model.document().outputSize();
    setGeometry(0, 0, widgetSide(output.width), widgetSide(output.height));
    // The drawing fills every pixel of the widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_Hover, false);
    setAcceptDrops(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QString::fromStdString(localized("KivoVeskApp", "Screenshot canvas")));

    QPointer<VeskCanvasView> weak(this);
    model.setFinishTextSession([weak] {
        if (!weak)
            return;
        if (auto session = weak->takeTextEditing()) {
            session->finish();
            weak->update();
        }
    });
    m_router->onEditText = [weak](const QUuid& id, std::optional<VeskPoint> point, bool selectsWord) {
        if (weak)
            weak->beginTextEditing(id, point, selectsWord);
    };
    m_router->onVisualChange = [weak] {
        if (weak)
            weak->handleRouterVisualChange();
    };
    m_router->onPickColor = [weak](VeskPoint point) {
        if (weak)
            weak->m_model->pickColor(point, weak->pasteboard());
    };
    m_accessibility = std::make_unique<VeskCanvasAccessibility>(*this, model, [weak](const VeskRect& rect) {
        return weak ? weak->viewRect(rect) : QRectF();
    });

    // The window lays the canvas out after model changes; redrawing on the
    // model's own signals keeps a canvas without a window current as well.
    connect(&model, &VeskEditorModel::documentChanged, this, &VeskCanvasView::updateLayout);
    connect(&model, &VeskEditorModel::cropSessionChanged, this, &VeskCanvasView::updateLayout);
    for (auto signal : { &VeskEditorModel::selectionChanged, &VeskEditorModel::activeToolChanged,
             &VeskEditorModel::selectionIsExplicitChanged })
        connect(&model, signal, this, [this] {
            refreshAccessibility();
            update();
        });
}

VeskCanvasView::~VeskCanvasView()
{
    // The hooks hold the canvas weakly already; dropping the session here keeps
    // its text view from outliving the widget it lives in.
    m_hoverAnimation.cancel();
    m_textEditing.reset();
    m_model->setFinishTextSession(nullptr);
}

Pasteboard& VeskCanvasView::pasteboard()
{
    if (!m_pasteboard) {
        m_ownPasteboard = std::make_unique<QtPasteboard>();
        m_pasteboard = m_ownPasteboard.get();
    }
    return *m_pasteboard;
}

VeskDocument VeskCanvasView::displayDocument() const
{
    VeskDocument document = m_model->document();
    if (m_model->cropSession()) {
        document.crop.reset();
        document.frame.reset();
    }
    return document;
}

VeskCanvasPlacement VeskCanvasView::placement() const
{
    return VeskCanvasPlacement::make(m_model->document(), m_model->cropSession().has_value(), m_model->zoom(),
        QSizeF(size()));
}

VeskPoint VeskCanvasView::documentPoint(const QPointF& fromView) const
{
    return placement().documentPoint(fromView);
}

QRectF VeskCanvasView::viewRect(const VeskRect& fromDocument) const
{
    return placement().viewRect(fromDocument);
}

QString VeskCanvasView::dimensionText(const VeskRect& rect, double scale)
{
    // The crop rectangles labelled are always finite; anything else reads as 0
    // rather than as a wrapped-around integer.
    const auto side = [](double length) -> long long {
        const double rounded = std::round(length);
        if (!std::isfinite(rounded))
            return 0;
        return (long long)std::clamp(rounded, double(INT_MIN), double(INT_MAX));
    };
    return QStringLiteral("%1 \u00D7 %2 px").arg(side(scale * rect.width())).arg(side(scale * rect.height()));
}

QScrollArea* VeskCanvasView::enclosingScrollArea() const
{
    // A scroll area's widget sits in its viewport.
    QWidget* viewport = parentWidget();
    if (!viewport)
        return nullptr;
    auto* area = qobject_cast<QScrollArea*>(viewport->parentWidget());
    return area && area->viewport() == viewport ? area : nullptr;
}

void VeskCanvasView::updateLayout()
{
    MainThread::assertCurrent();
    const VeskSize output = placement().output;
    QSizeF content(0, 0);
    if (QScrollArea* area = enclosingScrollArea())
        content = QSizeF(area->viewport()->size());
    const double zoom = m_model->zoom();
    const double width = std::max(productOr(output.width, zoom, content.width()), content.width());
    const double height = std::max(productOr(output.height, zoom, content.height()), content.height());
    const QSize frame(widgetSide(width), widgetSide(height));
    if (size() != frame)
        resize(frame);
    if (QWidget* top = window(); top && top != this)
        top->setWindowModified(m_model->hasUnsavedChanges());
    if (m_textEditing)
        m_textEditing->refreshLayout();
    refreshAccessibility();
    update();
    applyCursor();
}

void VeskCanvasView::setZoom(double zoom, bool fitsWindow)
{
    const double lower = fitsWindow ? 0.0001 : 0.05;
    // A zoom that is not a number fails the comparison and takes the bound.
    double clamped = lower <= zoom ? zoom : lower;
    clamped = std::min(clamped, 4.0);
    m_model->setZoom(clamped);
    m_model->setFitsWindow(fitsWindow);
    updateLayout();
}

void VeskCanvasView::magnify(double magnification)
{
    setZoom(m_model->zoom() * (1 + magnification), false);
}

std::unique_ptr<VeskTextEditing> VeskCanvasView::takeTextEditing()
{
    return std::move(m_textEditing);
}

bool VeskCanvasView::gestureInProgress() const
{
    return m_router->gesture().has_value() || m_router->swallowingDrag();
}

void VeskCanvasView::refreshAccessibility()
{
    if (m_accessibility)
        m_accessibility->refreshAccessibility();
}

// Focus changes what assistive technology is told, not a pixel of the
// canvas, so neither QWidget's handler (which only repaints) nor a repaint of
// ours: one redrew the whole canvas right after the first frame of every new
// editor, as its window became active.
void VeskCanvasView::focusInEvent(QFocusEvent*)
{
    refreshAccessibility();
}

void VeskCanvasView::focusOutEvent(QFocusEvent*)
{
    refreshAccessibility();
}

void VeskCanvasView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::StyleChange:
        update();
        break;
    default:
        break;
    }
}

bool VeskCanvasView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            magnify(gesture->value());
            return true;
        }
        break;
    }
    case QEvent::ShortcutOverride: {
        // Command-key equivalents the canvas takes come to keyPressEvent
        // instead of the window's menu shortcuts.
        auto* key = static_cast<QKeyEvent*>(event);
        if (performKeyEquivalent(*key, false) == KeyEquivalent::handled) {
            key->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        // Tab walks through the objects here instead of moving the focus on.
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(key);
            return true;
        }
        break;
    }
    case QEvent::ApplicationPaletteChange:
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

}
