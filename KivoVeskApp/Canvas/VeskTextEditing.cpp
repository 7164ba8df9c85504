/*
 * Lays a native text view over the canvas for the length of one edit, and writes to the model's
 * annotation only when the edit ends. begin() prepares a tool and make() checks it before the
 * constructor builds the view. From then on refreshLayout() follows model and zoom changes, while
 * typing reaches fitToText() through textDidChange(). Both keep m_layoutRect, the box in document
 * units, in step with the view's frame. The canvas paints the rest of the document from a cached
 * bitmap through drawUnderlay(). finish() hands the text and m_layoutRect to the tool, and runs at
 * most once.
 */
#include "KivoVeskApp/Canvas/VeskTextEditing.h"

#include "KivoVesk/VeskDrawContext.h"
#include "KivoVesk/VeskRenderer.h"
#include "KivoVesk/VeskTextEffects.h"
#include "KivoVesk/VeskTextLayoutManager.h"
#include "KivoVeskApp/Canvas/TextTool.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"

#include <QtGui/QPainter>
#include <QtGui/QTextCursor>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// The result points into the given document's own annotations, so it must not be kept across a
// change to that document. An unknown id gives nullptr.
const Annotation* findTextEditingAnnotation(const VeskDocument& document, const QUuid& id)
{
    for (const Annotation& annotation : document.annotations) {
        if (annotation.id == id)
            return &annotation;
    }
    return nullptr;
}

// Takes the document by value, so the erase works on a copy and the caller's document keeps the
// annotation.
VeskDocument documentWithoutEditedText(VeskDocument document, const QUuid& id)
{
    std::erase_if(document.annotations, [&](const Annotation& annotation) { return annotation.id == id; });
    return document;
}

QRectF grownByEffectPadding(const QRectF& rect, double amount)
{
    return rect.adjusted(-amount, -amount, amount, amount);
}

}

// The checks here are what let the constructor dereference the annotation id, the annotation and
// its text content without testing them again.
std::unique_ptr<VeskTextEditing> VeskTextEditing::make(std::unique_ptr<TextTool> tool, VeskTextEditingCanvas canvas)
{
    if (!tool || !tool->annotationID() || !canvas.view || !canvas.model)
        return nullptr;
    const Annotation* annotation = findTextEditingAnnotation(canvas.model->document(), *tool->annotationID());
    if (!annotation || !annotation->kind.is<AnnotationKind::Text>())
        return nullptr;
    return std::unique_ptr<VeskTextEditing>(new VeskTextEditing(std::move(tool), std::move(canvas)));
}

std::unique_ptr<VeskTextEditing> VeskTextEditing::begin(const VeskTextEditingCanvas& canvas, const QUuid& annotationID,
    std::optional<VeskPoint> point, bool selectsWord)
{
    if (!canvas.model)
        return nullptr;
    const Annotation* annotation = findTextEditingAnnotation(canvas.model->document(), annotationID);
    if (!annotation)
        return nullptr;
    auto tool = std::make_unique<TextTool>();
    // Has to come before make(), which refuses a tool that has no annotation id yet.
    tool->beginEditing(*annotation, *canvas.model);
    std::unique_ptr<VeskTextEditing> session = make(std::move(tool), canvas);
    if (session && point && canvas.viewRectFromDocument) {
        // The canvas converts only rectangles, so the point travels as a rectangle of zero size
        // and its corner is read back in view coordinates.
        const QRectF at = canvas.viewRectFromDocument(VeskRect(point->x, point->y, 0, 0));
        session->placeCaret(at.topLeft(), selectsWord);
    }
    return session;
}

VeskTextEditing::VeskTextEditing(std::unique_ptr<TextTool> tool, VeskTextEditingCanvas canvas)
    : m_tool(std::move(tool))
    , m_canvas(std::move(canvas))
{
    auto* view = new VeskNativeTextView(QRectF());
    m_textView = view;
    const Annotation& annotation = *findTextEditingAnnotation(m_canvas.model->document(), *m_tool->annotationID());
    m_sourceDocument = m_canvas.model->document();
    // Both copies start in step with the model, so refreshLayout() rebuilds them only after a
    // later change to the document.
    m_renderedDocument = documentWithoutEditedText(m_sourceDocument, annotation.id);

    // Copy with nothing selected copies the picture: the canvas's Copy ends this
    // edit first, so what was typed is in the picture.
    QPointer<QWidget> canvasView = m_canvas.view;
    auto copyToPasteboard = m_canvas.copyToPasteboard;
    // Captures the canvas and the callback but not this session, because copying ends the edit and
    // the session may be gone before the call returns.
    view->copyVesk = [canvasView, copyToPasteboard] {
        if (canvasView && copyToPasteboard)
            copyToPasteboard();
    };

    view->setLayoutManager(std::make_unique<VeskTextLayoutManager>());
    view->setUndoRedoEnabled(true);
    view->setString(annotation.kind.as<AnnotationKind::Text>()->content.text);
    view->setCommandHandler([this](VeskNativeTextView::Command command, Qt::KeyboardModifiers modifiers) {
        return doCommand(command, modifiers);
    });
    // Connected only after setString(), so loading the initial text does not run fitToText()
    // before refreshLayout() has set the padding and the box.
    connect(view, &VeskNativeTextView::textDidChange, this, &VeskTextEditing::textDidChange);

    view->setParent(m_canvas.view);
    refreshLayout();
    // Qt hides a widget when its parent is set, so it has to be shown explicitly afterwards.
    view->show();
    view->setFocus(Qt::OtherFocusReason);
    QTextCursor cursor = view->textCursor();
    cursor.movePosition(QTextCursor::End);
    view->setTextCursor(cursor);
}

// Nothing is committed here: a session dropped without finish() only takes its view down. After
// finish() the view may still be waiting for its deferred deletion, and asking for that a second
// time does no harm.
VeskTextEditing::~VeskTextEditing()
{
    if (m_textView) {
        m_textView->setCommandHandler(nullptr);
        m_textView->copyVesk = nullptr;
        m_textView->hide();
        // The view may be inside its own key handler right now.
        m_textView->deleteLater();
    }
}

bool VeskTextEditing::canvasExists() const
{
    return m_canvas.view && m_canvas.model;
}

// Looks the annotation up afresh on each call, since a model change can remove it, change its kind
// or move it in memory.
const Annotation* VeskTextEditing::editedAnnotation() const
{
    if (!canvasExists() || !m_tool->annotationID())
        return nullptr;
    const Annotation* annotation = findTextEditingAnnotation(m_canvas.model->document(), *m_tool->annotationID());
    if (!annotation || !annotation->kind.is<AnnotationKind::Text>())
        return nullptr;
    return annotation;
}

// Needs a live model; callers test canvasExists() or editedAnnotation() first.
double VeskTextEditing::zoom() const
{
    return m_canvas.model->zoom();
}

void VeskTextEditing::refreshLayout()
{
    const Annotation* annotation = editedAnnotation();
    if (!annotation || !m_textView)
        return;
    VeskEditorModel& model = *m_canvas.model;
    // Two comparisons decide how much is redone. Any change refreshes the source copy, but the
    // bitmap is dropped only when something other than the edited annotation differs.
    if (!(model.document() == m_sourceDocument)) {
        m_sourceDocument = model.document();
        VeskDocument rendered = documentWithoutEditedText(m_sourceDocument, annotation->id);
        // A change of the edited annotation alone keeps the picture under it.
        if (!(rendered == m_renderedDocument)) {
            m_renderedDocument = std::move(rendered);
            m_underlay.reset();
        }
    }

    const double z = zoom();
    const VeskStyle& style = annotation->style;
    const VeskTextEffects effects = VeskTextEffects::forText(style.fontSize, style.color, style.textOutline);
    m_layoutRect = effects.fittedTextRect(annotation->kind.as<AnnotationKind::Text>()->content.rect,
        model.document().canvasBounds);
    const QRectF viewBox = m_canvas.viewRectFromDocument(m_layoutRect);

    const VeskColor& color = style.color;
    // The font is made at the zoomed size, so the view lays out its text directly in view units.
    const VeskTextAttributes attributes =
        VeskTextLayoutManager::makeFont(style.fontSize, color.red, color.green, color.blue, color.alpha, z);
    VeskNativeTextView& view = *m_textView;
    view.setFont(attributes.font);
    view.document()->setDefaultFont(attributes.font);
    view.setTextColor(attributes.color.cgColor());
    view.setInsertionPointColor(attributes.color.cgColor());

    VeskTextLayoutManager& manager = *view.layoutManager();
    manager.setEffects(effects);
    manager.setEffectScale(z);
    manager.setBackingScale(VeskNativeTextView::backingScaleFactor(m_canvas.view));
    if (!(manager.attributes() == attributes))
        manager.setAttributes(attributes);

    // The margin is in document units; multiplied by the zoom it becomes view units, as the inset
    // and the frame need.
    m_effectPadding = z * effects.margin();
    // The caret thickens with the zoomed font but stays between 1 and 3 pixels: 12 points gives
    // 0.75 and so 1, 24 gives 1.5 and so 2, 64 gives 4 and is held at 3.
    view.setCursorWidth(std::clamp(int(std::lround(attributes.font.pointSizeF() / 16)), 1, 3));
    view.setTextContainerInset(m_effectPadding);
    view.setTextContainerWidth(viewBox.width());
    // The frame grows by the same amount as the inset, so the text still starts at the corner of
    // viewBox. fitToText() takes its width back out of this frame, so the frame and padding must
    // be set before it runs.
    view.setFrame(grownByEffectPadding(viewBox, m_effectPadding));
    fitToText();
}

// Measures in view units and stores in document units. With a 20 point font, a used height of
// 47.2, a frame 220 wide, a padding of 10 and zoom 2, the minimum height is 30, the height becomes
// 48 + 2 = 50 and the width 200, so the box is 100 by 25 before it is fitted to the canvas bounds.
void VeskTextEditing::fitToText()
{
    if (!canvasExists() || !m_textView)
        return;
    VeskNativeTextView& view = *m_textView;
    const VeskTextLayoutManager* manager = view.layoutManager();
    if (!manager || !manager->effects())
        return;
    const double pointSize = view.font().pointSizeF();
    // Qt reports a point size of -1 for a font set in pixels; the fixed 36 covers that case.
    const double minimumHeight = pointSize > 0 ? pointSize * 1.5 : 36;
    const double height = std::max(minimumHeight, std::ceil(view.usedTextHeight()) + 2);
    const double width = view.frame().width() - 2 * m_effectPadding;
    const double z = zoom();
    m_layoutRect = VeskRect(m_layoutRect.minX(), m_layoutRect.minY(), width / z, height / z);
    m_layoutRect = manager->effects()->fittedTextRect(m_layoutRect, m_canvas.model->document().canvasBounds);
    const QRectF frame = grownByEffectPadding(m_canvas.viewRectFromDocument(m_layoutRect), m_effectPadding);
    if (frame != view.frame())
        view.setFrame(frame);
}

void VeskTextEditing::drawUnderlay(VeskDrawContext& context, double scale)
{
    drawUnderlay(context.painter(), scale);
}

void VeskTextEditing::drawUnderlay(QPainter& painter, double scale)
{
    // Never finer than the document's own pixels: zooming in past them shows
    // nothing new.
    const double s = canvasExists() ? std::min(scale, m_canvas.model->documentScale()) : scale;
    // The limited scale is what the cache is keyed on. With a document scale of 2, drawing at 3
    // and then at 4 uses the same bitmap, while going down to 1 renders a new one.
    if (!m_underlay || m_underlayScale != s) {
        QImage image = VeskRenderer::render(m_renderedDocument, s);
        // A failed render paints nothing and leaves the cache as it was, so the next draw tries
        // again.
        if (image.isNull())
            return;
        m_underlay = std::move(image);
        m_underlayScale = s;
    }
    const VeskSize output = m_renderedDocument.outputSize();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Stretched to the output size whatever scale it was rendered at, so the painter's coordinates
    // stay in document output units.
    painter.drawImage(QRectF(0, 0, output.width, output.height), *m_underlay);
    painter.restore();
}

void VeskTextEditing::placeCaret(QPointF point, bool selectWord)
{
    if (!m_textView)
        return;
    VeskNativeTextView& view = *m_textView;
    const QPointF local = point - QPointF(view.geometry().topLeft());
    const int length = int(view.string().size());
    // Counted in UTF-16 units, as QTextCursor positions are. The clamp keeps the index within the
    // text, with the end itself allowed.
    const int index = std::clamp(view.characterIndexForInsertion(local), 0, length);
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(index);
    view.setTextCursor(cursor);
    if (selectWord)
        view.selectWord();
}

void VeskTextEditing::finish()
{
    if (!canvasExists() || m_finished)
        return;
    // Set before anything else is called, so a nested call to finish() returns at once and cannot
    // commit twice.
    m_finished = true;
    VeskEditorModel& model = *m_canvas.model;
    model.setIsEditingText(false);
    QString text;
    if (m_textView) {
        VeskNativeTextView& view = *m_textView;
        // Comes before the text is read, so an input method's composition is settled first. The
        // handler and signals are then cut, so the dying view no longer calls into the session.
        view.unmarkText();
        view.setCommandHandler(nullptr);
        disconnect(&view, nullptr, this, nullptr);
        text = view.string();
        // Brings m_layoutRect up to date with the final text, because that is the box the commit
        // below receives.
        fitToText();
        view.hide();
        view.deleteLater();
    }
    m_tool->commit(text, model, m_layoutRect);
}

void VeskTextEditing::textDidChange()
{
    fitToText();
}

bool VeskTextEditing::doCommand(VeskNativeTextView::Command command, Qt::KeyboardModifiers modifiers)
{
    // While an input method is composing, Return and Escape belong to it, so the command is left
    // unhandled.
    if (m_textView && m_textView->hasMarkedText())
        return false;
    switch (command) {
    // Takes the same way out as Ctrl-Return, through endTextEditing, so cancelling the operation
    // also keeps what was typed.
    case VeskNativeTextView::Command::cancelOperation:
        break;
    case VeskNativeTextView::Command::insertNewline:
    case VeskNativeTextView::Command::insertNewlineIgnoringFieldEditor:
        // Ctrl-Return ends the edit; a plain Return is a line break.
        if (!modifiers.testFlag(Qt::ControlModifier))
            return false;
        break;
    }
    // Ending the edit may destroy this session: nothing of it is touched after.
    const QPointer<QWidget> canvas = m_canvas.view;
    const auto endTextEditing = m_canvas.endTextEditing;
    if (canvas && endTextEditing)
        endTextEditing();
    // Tested again because the callback may have destroyed the canvas too.
    if (canvas)
        canvas->setFocus(Qt::OtherFocusReason);
    return true;
}

}
