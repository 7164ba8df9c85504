// The canvas's input: mouse events to the router, keys and Command-key
// equivalents, the edit menu's actions, the image-layer context menu and drops.

#include "KivoVeskApp/Canvas/VeskCanvasView.h"

#include "KivoVeskApp/Canvas/VeskCanvasAccessibility.h"
#include "KivoVeskApp/Canvas/VeskCanvasKeys.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/Editor/VeskImportImages.h"
#include "KivoVeskApp/Canvas/VeskInteractionRouter.h"
#include "KivoVeskApp/Canvas/VeskNativeTextView.h"
#include "KivoVeskApp/Canvas/VeskTextEditing.h"
#include "KivoVeskApp/Canvas/TextTool.h"
#include "Platform/Localization.h"
#include "Platform/MainThread.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QCursor>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QStyleHints>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTextEdit>

#include <cmath>

namespace kivo {

namespace {

// The English wording is itself the lookup argument, so rewording a string here also changes what
// localized() is asked for.
QString text(const char* english)
{
    return QString::fromStdString(localized("KivoVeskApp", english));
}

// The key's character as if no modifier were held, lower-cased; empty for
// keys without one (arrows, function keys).
QString keyCharacter(const QKeyEvent& event)
{
    const int key = event.key();
    // Qt numbers character keys by their Unicode value and starts the non-character keys at
    // Key_Escape. Key_A is 0x41, so it passes the test and comes back as "a", while Key_Left lies
    // above the limit and gives an empty string.
    if (key <= 0 || key >= Qt::Key_Escape)
        return {};
    return QString(QChar(char32_t(key))).toLower();
}

// What the tool shortcuts read: the typed characters when there are printable
// ones, else the key's own character.
QString typedCharacters(const QKeyEvent& event)
{
    const QString typed = event.text();
    // With Control held, text() can be a control character, such as U+0001 for Control+A. That is
    // not printable, so the key's own "a" is used instead.
    if (!typed.isEmpty() && typed.at(0).isPrint())
        return typed;
    return keyCharacter(event);
}

// Gives the flag that a modifier key stands for. Other keys give an empty set, which tests as
// false, so callers use the result both as the test and as the value.
Qt::KeyboardModifiers modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    default:
        return {};
    }
}

// Spin boxes are listed beside the text widgets because they take typed input too. A null widget,
// as when nothing has focus, fails each cast and gives false.
bool isTextInput(const QWidget* widget)
{
    return qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)
        || qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

// For menu actions, which arrive without an input event to read the modifiers from.
Qt::KeyboardModifiers currentModifiers()
{
    return QGuiApplication::keyboardModifiers();
}

}

// --- Mouse ----------------------------------------------------------------------------

void VeskCanvasView::mousePressEvent(QMouseEvent* event)
{
    // Leaving other buttons to the base class keeps the click count and m_leftButtonDown about the
    // left button alone.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    handlePress(*event);
}

void VeskCanvasView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt turns the second press of a double click into this event.
    mousePressEvent(event);
}

void VeskCanvasView::handlePress(QMouseEvent& event)
{
    // The order matters here: count the click, end any running text edit, take focus, then
    // hit-test and route the press. The router therefore sees the document with the finished text
    // in it.
    MainThread::assertCurrent();
    const QPointF position = event.position();
    const qint64 time = qint64(event.timestamp());
    const double reach = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    // Each press is compared with the one before it, not with the first of the series, so the
    // count can go past two. With an interval of 400 ms, presses at 1000, 1300 and 1600 ms count
    // 1, 2 and 3, provided each also lands within the double-click distance of the last.
    const bool continues = m_clickCount > 0 && time - m_lastPressTime <= QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && std::hypot(position.x() - m_lastPressPosition.x(), position.y() - m_lastPressPosition.y()) <= reach;
    m_clickCount = continues ? m_clickCount + 1 : 1;
    m_lastPressTime = time;
    m_lastPressPosition = position;
    m_leftButtonDown = true;

    m_model->requestAppActivation();
    std::optional<QUuid> editedID;
    if (m_textEditing) {
        // The ID is read while the session is still in place, because the lines below need it
        // after the session has been taken away and finished.
        editedID = m_textEditing->tool().annotationID();
        auto session = takeTextEditing();
        session->finish();
        update();
    }
    setFocus(Qt::MouseFocusReason);
    const VeskPoint point = documentPoint(position);
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // Hit-tested before mouseDown, so the target describes what lay under the pointer before the
    // router acted on the press.
    const VeskInteractionRouter::Target target = m_router->hitTest(point, modifiers);
    m_router->mouseDown(point, modifiers, m_clickCount);
    if (editedID) {
        // Pressing a resize handle of the very text that was being edited reopens its editing, so
        // the text can be resized without leaving it. A press anywhere else leaves the edit
        // finished. The flag tells mouseReleaseEvent to restore the edit's state once the drag is
        // over.
        if (target.kind == VeskInteractionRouter::Target::Kind::resize && target.id == *editedID) {
            m_resizingEditedText = true;
            beginTextEditing(*editedID, std::nullopt, false);
        }
    }
}

void VeskCanvasView::mouseMoveEvent(QMouseEvent* event)
{
    const VeskPoint point = documentPoint(event->position());
    // Both tests are needed: the flag says the press began on this canvas, and buttons() says the
    // button is still down. If a release never arrived, moves with no button held are treated as
    // hovering rather than dragging.
    if (m_leftButtonDown && (event->buttons() & Qt::LeftButton)) {
        m_router->mouseDragged(point, event->modifiers());
        return;
    }
    // The picker point is kept in view coordinates, unlike the document point given to the router,
    // and each move asks for a repaint.
    if (m_model->activeTool() == VeskToolKind::colorPicker) {
        m_pickerPoint = event->position();
        update();
    }
    // The router hears of the move first, because applyCursor() asks it for the cursor that
    // results.
    m_router->mouseMoved(point, event->modifiers());
    applyCursor();
}

void VeskCanvasView::mouseReleaseEvent(QMouseEvent* event)
{
    // A release whose press was not taken by handlePress goes to the base class, so the router
    // gets no mouseUp without a mouseDown.
    if (event->button() != Qt::LeftButton || !m_leftButtonDown) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_leftButtonDown = false;
    m_router->mouseUp(documentPoint(event->position()), event->modifiers());
    if (m_resizingEditedText) {
        m_resizingEditedText = false;
        // The router's commit closed the transaction the reopened edit joined.
        m_model->beginEdit();
        // The drag began by giving the canvas focus, so it is handed back to the text view and
        // typing can go on. Without a text view the top-level window takes it.
        if (m_textEditing && m_textEditing->textView())
            m_textEditing->textView()->setFocus(Qt::OtherFocusReason);
        else if (QWidget* top = window())
            top->setFocus(Qt::OtherFocusReason);
    }
    applyCursor();
}

void VeskCanvasView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // The point goes when the pointer leaves, and mouseMoveEvent sets it again if the picker is
    // still active on return.
    m_pickerPoint.reset();
    update();
    m_router->mouseExited();
    setCursor(Qt::ArrowCursor);
}

// Pressing or releasing a modifier can change what hovering means while the mouse stands still.
// This replays a move at the pointer's present place with the given modifiers, so the router's
// hover state and the cursor follow at once.
void VeskCanvasView::updateModifierHover(Qt::KeyboardModifiers modifiers)
{
    if (!isVisible())
        return;
    m_router->mouseMoved(documentPoint(QPointF(mapFromGlobal(QCursor::pos()))), modifiers);
    applyCursor();
}

void VeskCanvasView::applyCursor()
{
    setCursor(m_router->cursor());
}

// --- Keys -------------------------------------------------------------------------------

VeskCanvasView::KeyEquivalent VeskCanvasView::performKeyEquivalent(QKeyEvent& event, bool perform)
{
    // With perform false, this only tells whether the canvas would take the key and runs no
    // action. The tests run from the broadest refusal to the single commands, so their order
    // decides which rule wins.
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // On macOS Qt reports the Command key as ControlModifier by default, so this one test covers
    // both platforms' shortcuts.
    if (!(modifiers & Qt::ControlModifier))
        return KeyEquivalent::baseClass;
    // While a text field has focus, Control combinations are left to it, so copy and undo act on
    // the typed text and not on the canvas.
    if (isTextInput(QApplication::focusWidget()))
        return KeyEquivalent::baseClass;
    const QString key = keyCharacter(event);
    // Tested before the gesture and crop rules, so Control+W is passed on even in the middle of
    // either.
    if (key == QLatin1String("w"))
        return KeyEquivalent::baseClass;
    if (gestureInProgress()) {
        // Undo, duplicate and select all are claimed but do nothing during a gesture, so they
        // cannot change the document or selection under a drag. Other keys are reported as not
        // handled, and handleKeyDown then stops them itself, apart from Escape.
        if (key == QLatin1String("z") || key == QLatin1String("d") || key == QLatin1String("a"))
            return KeyEquivalent::handled;
        return KeyEquivalent::notHandled;
    }
    static const QStringList cropKeys { "c", "s", "+", "=", "-", "0" };
    // While cropping, only copy, save and zoom go on to their actions. Anything else is claimed
    // without effect, including keys with no character, whose empty string is not in the list.
    if (m_model->cropSession() && !cropKeys.contains(key))
        return KeyEquivalent::handled;

    // Reports the key as handled whether or not the action runs, so a query with perform false
    // gives the same answer as the real key press.
    const auto handled = [&](const std::function<void()>& action) {
        if (perform)
            action();
        return KeyEquivalent::handled;
    };
    const bool shift = modifiers & Qt::ShiftModifier;
    if (key == QLatin1String("c")) {
        return handled([&] {
            // Caught here because Qt does not support exceptions that escape from an event
            // handler.
            try {
                m_model->copyToPasteboard(pasteboard(), modifiers);
            } catch (const std::exception& error) {
                reportError(error);
            }
        });
    }
    if (key == QLatin1String("s")) {
        return handled([&] {
            // Pending edits are finished before the callback runs, so the save includes them. A
            // missing callback still counts as handled.
            m_model->finishPendingEdits();
            const ModifierCallback& callback = shift ? m_onSaveAs : m_onSave;
            if (callback)
                callback(modifiers);
        });
    }
    if (key == QLatin1String("z"))
        return handled([&] { shift ? m_model->redo() : m_model->undo(); });
    if (key == QLatin1String("d"))
        return handled([&] { m_model->duplicateSelection(16, 16); });
    if (key == QLatin1String("a")) {
        return handled([&] {
            if (shift) {
                m_model->setSelection({});
            } else {
                // Shift clears the selection instead of filling it. Both branches end in
                // confirmSelection().
                const auto ids = m_model->selectableObjectIDs();
                m_model->setSelection(std::set<QUuid>(ids.begin(), ids.end()));
            }
            m_model->confirmSelection();
        });
    }
    // Both characters are accepted because they share a key on many layouts, so zooming in works
    // with or without Shift. Using 1.25 as factor and divisor makes the steps cancel: 1 goes to
    // 1.25, and back to 1.
    if (key == QLatin1String("+") || key == QLatin1String("="))
        return handled([&] { setZoom(m_model->zoom() * 1.25, false); });
    if (key == QLatin1String("-"))
        return handled([&] { setZoom(m_model->zoom() / 1.25, false); });
    if (key == QLatin1String("0"))
        return handled([&] { setZoom(1, false); });
    return KeyEquivalent::baseClass;
}

void VeskCanvasView::keyPressEvent(QKeyEvent* event)
{
    MainThread::assertCurrent();
    if (const Qt::KeyboardModifiers own = modifierOfKey(event->key())) {
        // Platforms differ on whether the event's modifiers already include the key being pressed,
        // so its own flag is added. Pressing Shift with Alt held gives Alt and Shift either way.
        updateModifierHover(event->modifiers() | own);
        return;
    }
    // Only a handled result ends the matter. The other two results both go on to handleKeyDown,
    // which can still pass the key to the base class.
    if ((event->modifiers() & Qt::ControlModifier)
        && performKeyEquivalent(*event, true) == KeyEquivalent::handled) {
        event->accept();
        return;
    }
    handleKeyDown(*event);
}

void VeskCanvasView::handleKeyDown(QKeyEvent& event)
{
    const std::optional<VeskCanvasKey> key = canvasKeyForQtKey(event.key());
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // Accepted up front, so each early return below swallows the key. Only a key that reaches the
    // end is ignored again and offered to the parent.
    event.accept();
    // Escape comes before the gesture and crop checks, so it gets through to the router during
    // both.
    if (key == VeskCanvasKey::escape) {
        m_router->handleEscape();
        update();
        return;
    }
    if (gestureInProgress())
        return;
    const bool enter = key == VeskCanvasKey::returnKey || key == VeskCanvasKey::keypadEnter;
    // Cropping has its own small set of keys: Return or Enter finishes the crop and the arrows
    // nudge. The rest are swallowed, so tool shortcuts and Delete cannot act on the document
    // behind the crop.
    if (m_model->cropSession()) {
        if (enter)
            m_model->finishCrop(true);
        else if (key && isArrowKey(*key))
            nudgeWithArrowKey(event.key(), modifiers);
        return;
    }
    if (m_model->handleToolShortcut(typedCharacters(event), modifiers))
        return;
    if (key == VeskCanvasKey::deleteBackward || key == VeskCanvasKey::deleteForward) {
        // An open run of arrow-key nudges is closed first, so the deletion does not become part of
        // it.
        m_model->finishNudge();
        m_model->deleteSelection();
        return;
    }
    if (key && isArrowKey(*key)) {
        nudgeWithArrowKey(event.key(), modifiers);
        return;
    }
    if (enter) {
        const auto& selection = m_model->selection();
        // Return opens an edit only when exactly one object is selected and it is a text
        // annotation. With several objects, or an image layer, the key is swallowed without
        // effect.
        if (selection.size() == 1) {
            const QUuid id = *selection.begin();
            for (const Annotation& annotation : m_model->document().annotations) {
                if (annotation.id == id && annotation.kind.kindCase() == AnnotationKind::Case::text) {
                    beginTextEditing(id, std::nullopt, false);
                    break;
                }
            }
        }
        return;
    }
    if (key == VeskCanvasKey::tab) {
        m_model->finishNudge();
        // Qt usually reports Shift+Tab as Key_Backtab, so either the flag or that key code means
        // going backward.
        const bool backward = (modifiers & Qt::ShiftModifier) || event.key() == Qt::Key_Backtab;
        m_model->selectNextObject(backward);
        if (m_model->selection().size() == 1)
            scrollObjectIntoView(*m_model->selection().begin());
        // Refreshed before the announcement, so what is announced matches the new selection.
        refreshAccessibility();
        if (m_accessibility)
            m_accessibility->announceSelectedObject();
        return;
    }
    event.ignore();
    QWidget::keyPressEvent(&event);
}

void VeskCanvasView::keyReleaseEvent(QKeyEvent* event)
{
    if (const Qt::KeyboardModifiers own = modifierOfKey(event->key())) {
        // The mirror of the press case: the released key's flag is taken out in case the event
        // still carries it.
        updateModifierHover(event->modifiers() & ~own);
        return;
    }
    const auto key = canvasKeyForQtKey(event->key());
    if (key && isArrowKey(*key)) {
        // A held key sends release events between its repeats. Skipping those leaves the nudge
        // open until the real release, so holding an arrow counts as one nudge.
        if (!event->isAutoRepeat())
            m_model->scheduleNudgeEnd();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

// Moves by 1, or by 10 with Shift. The y axis points down, so the Down key gives a positive step.
void VeskCanvasView::nudgeWithArrowKey(int key, Qt::KeyboardModifiers modifiers)
{
    const double step = (modifiers & Qt::ShiftModifier) ? 10 : 1;
    switch (key) {
    case Qt::Key_Left:
        m_model->nudge(-step, 0);
        break;
    case Qt::Key_Right:
        m_model->nudge(step, 0);
        break;
    case Qt::Key_Down:
        m_model->nudge(0, step);
        break;
    case Qt::Key_Up:
        m_model->nudge(0, -step);
        break;
    default:
        break;
    }
}

void VeskCanvasView::scrollObjectIntoView(const QUuid& id)
{
    const auto bounds = objectBounds(id);
    QScrollArea* area = enclosingScrollArea();
    if (!bounds || !area)
        return;
    // ensureVisible() takes a point and margins around it, so the rectangle is passed as its
    // centre and half its size. An object 100 wide grows to 132 with the 16 on each side, giving a
    // horizontal margin of 66.
    const QRectF rect = viewRect(*bounds).adjusted(-16, -16, 16, 16);
    area->ensureVisible(int(std::lround(rect.center().x())), int(std::lround(rect.center().y())),
        int(std::ceil(rect.width() / 2)), int(std::ceil(rect.height() / 2)));
}

// --- Edit menu ---------------------------------------------------------------------------

void VeskCanvasView::reportError(const std::exception& error) const
{
    if (m_onError)
        m_onError(error);
}

void VeskCanvasView::copyToPasteboard()
{
    try {
        m_model->copyToPasteboard(pasteboard(), currentModifiers());
    } catch (const std::exception& error) {
        reportError(error);
    }
}

void VeskCanvasView::undo()
{
    // The menu can call this directly, without performKeyEquivalent's gesture check, so the check
    // is repeated here and in redo().
    if (!gestureInProgress())
        m_model->undo();
}

void VeskCanvasView::redo()
{
    if (!gestureInProgress())
        m_model->redo();
}

void VeskCanvasView::saveDocument()
{
    m_model->finishPendingEdits();
    if (m_onSave)
        m_onSave(currentModifiers());
}

void VeskCanvasView::saveDocumentAs()
{
    m_model->finishPendingEdits();
    if (m_onSaveAs)
        m_onSaveAs(currentModifiers());
}

// --- Text editing ---------------------------------------------------------------------------

void VeskCanvasView::beginTextEditing(const QUuid& annotationID, std::optional<VeskPoint> point, bool selectsWord)
{
    // An ID that is no longer among the annotations starts nothing and leaves the present state
    // alone.
    bool found = false;
    for (const Annotation& annotation : m_model->document().annotations)
        found = found || annotation.id == annotationID;
    if (!found)
        return;
    // The callbacks hold this guarded pointer, which turns null when the view is destroyed. A late
    // call then does nothing, or returns an empty rectangle.
    QPointer<VeskCanvasView> weak(this);
    VeskTextEditingCanvas canvas;
    canvas.view = this;
    canvas.model = m_model;
    canvas.viewRectFromDocument = [weak](const VeskRect& rect) { return weak ? weak->viewRect(rect) : QRectF(); };
    canvas.copyToPasteboard = [weak] {
        if (weak)
            weak->copyToPasteboard();
    };
    canvas.endTextEditing = [weak] {
        if (!weak)
            return;
        // A null session means there is no edit to end, so nothing is finished or repainted.
        if (auto session = weak->takeTextEditing()) {
            session->finish();
            weak->update();
        }
    };
    m_textEditing = VeskTextEditing::begin(canvas, annotationID, point, selectsWord);
    update();
}

// --- Context menu ------------------------------------------------------------------------------

std::unique_ptr<QMenu> VeskCanvasView::contextMenu(const QPointF& viewPoint)
{
    if (m_model->cropSession())
        return nullptr;
    const VeskPoint point = documentPoint(viewPoint);
    const auto& layers = m_model->document().layers;
    const ImageLayer* hit = nullptr;
    // Searched from the last layer to the first, so where two frames overlap the later layer is
    // the one hit.
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        if (layer->frame.contains(point)) {
            hit = &*layer;
            break;
        }
    }
    if (!hit)
        return nullptr;
    // The menu's actions take no argument, so the image under the click is remembered here for
    // them. An ID is kept and not a pointer, as the layer list can change before an action runs.
    m_contextImageID = hit->id;

    auto menu = std::make_unique<QMenu>();
    menu->addAction(text("Select image"), this, &VeskCanvasView::selectContextImage);
    // An unselected root image offers only "Select image". Once it is selected, a further context
    // click also offers moving and deleting.
    const bool rootUnselected = m_model->rootLayerID() == hit->id && !m_model->selection().count(hit->id);
    if (!rootUnselected) {
        menu->addAction(text("Bring forward"), this, &VeskCanvasView::bringLayerForward);
        menu->addAction(text("Send backward"), this, &VeskCanvasView::sendLayerBackward);
        QAction* remove = menu->addAction(text("Delete image"), this, &VeskCanvasView::deleteImageLayer);
        // The last remaining image cannot be deleted from here: with one layer the entry is shown
        // but disabled.
        remove->setEnabled(layers.size() > 1);
    }
    return menu;
}

void VeskCanvasView::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu = contextMenu(QPointF(event->pos()));
    if (!menu) {
        event->ignore();
        return;
    }
    event->accept();
    // exec() returns only when the menu has closed, so the local unique_ptr keeps it alive for as
    // long as it is in use.
    menu->exec(event->globalPos());
}

void VeskCanvasView::selectContextImage()
{
    if (!m_contextImageID)
        return;
    m_model->setSelection({ *m_contextImageID });
    m_model->confirmSelection();
}

void VeskCanvasView::bringLayerForward()
{
    // The model's move and delete calls work on the selection, so the clicked image is made the
    // selection first. The next two actions do the same.
    selectContextImage();
    m_model->moveSelectedLayer(true);
}

void VeskCanvasView::sendLayerBackward()
{
    selectContextImage();
    m_model->moveSelectedLayer(false);
}

void VeskCanvasView::deleteImageLayer()
{
    selectContextImage();
    m_model->deleteSelection();
}

// --- Drops ---------------------------------------------------------------------------------------

bool VeskCanvasView::canAcceptDrop(const QMimeData& data)
{
    // Runs on each drag event, so it looks only at formats and URLs and reads no file. A local
    // file of any type passes, and performDrop finds out later whether it yields an image.
    if (data.hasFormat(QStringLiteral("image/png")) || data.hasFormat(QStringLiteral("image/tiff")))
        return true;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile())
            return true;
    }
    return false;
}

bool VeskCanvasView::performDrop(const QMimeData& data)
{
    std::vector<QImage> images;
    try {
        // Images are read before the model is touched, so a failed or empty read leaves the
        // document and any pending edit as they were.
        images = readImportImages(data);
    } catch (const std::exception& error) {
        reportError(error);
        return false;
    }
    if (images.empty())
        return false;
    // Pending edits are closed before the insertion, so the new images do not land inside them.
    m_model->finishPendingEdits();
    m_model->insertImages(images);
    updateLayout();
    return true;
}

void VeskCanvasView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && canAcceptDrop(*event->mimeData())) {
        // Copy is set whatever the source proposed, so a drag that began as a move does not lead
        // the source to remove its original.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void VeskCanvasView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData() && canAcceptDrop(*event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void VeskCanvasView::dropEvent(QDropEvent* event)
{
    // The drop is accepted only if images were really inserted, since canAcceptDrop can let
    // through data that gives none.
    if (event->mimeData() && performDrop(*event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

}
