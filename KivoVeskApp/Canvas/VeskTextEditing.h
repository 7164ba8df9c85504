#pragma once

#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskGeometryTypes.h"
#include "KivoVeskApp/Canvas/VeskNativeTextView.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QUuid>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QWidget;

namespace kivo {

class TextTool;
class VeskDrawContext;
class VeskEditorModel;

// What an in-place text edit needs of the canvas it is laid over. The edit
// holds the canvas weakly: once `view` is gone, it changes nothing any more.
struct VeskTextEditingCanvas {
    // The canvas view; the text view becomes its child while the edit is open.
    QPointer<QWidget> view;
    QPointer<VeskEditorModel> model;
    // Document rectangle to view rectangle at the canvas's present zoom.
    std::function<QRectF(const VeskRect&)> viewRectFromDocument;
    // The canvas's Copy, as if chosen with no sender: it ends the edit through
    // the model's finishTextSession hook and copies the rendered image.
    std::function<void()> copyToPasteboard;
    // What the model's finishTextSession hook does: take the session out of the
    // canvas's textEditing, finish it and redisplay. The session may be
    // destroyed inside this call.
    std::function<void()> endTextEditing;
};

// One in-place edit of a text annotation. A VeskNativeTextView is laid over the
// canvas where the annotation's box is drawn, with its font size, colour,
// outline and shadow at the canvas's zoom, and the user types into it. The
// document is left alone while the edit is open: the canvas draws a bitmap of
// the document without the edited annotation (the underlay) and the text view
// draws the text on top. When the edit ends, its text and box go into the
// document in one change inside the edit transaction that TextTool opened, so
// the whole edit is one undo step; an empty text removes the annotation.
//
// The canvas owns the session in its textEditing field. Every path that ends a
// session clears that field before calling finish().
class VeskTextEditing : public QObject {
    Q_OBJECT

public:
    // Opens the editor for the annotation that `tool` edits (TextTool::beginEditing
    // has run). Nothing when the tool edits nothing, or the model's document has
    // no text annotation with that id; nothing is changed then.
    static std::unique_ptr<VeskTextEditing> make(std::unique_ptr<TextTool> tool, VeskTextEditingCanvas canvas);

    // The canvas's whole start of an edit: finds the annotation, makes a fresh
    // TextTool, begins editing with it, opens the session and, when `point`
    // (document coordinates) is given, puts the caret there, selecting the word
    // when asked. Nothing when the annotation is absent or cannot be edited.
    static std::unique_ptr<VeskTextEditing> begin(const VeskTextEditingCanvas& canvas, const QUuid& annotationID,
        std::optional<VeskPoint> point, bool selectsWord);

    ~VeskTextEditing() override;

    VeskNativeTextView* textView() const { return m_textView.data(); }
    const TextTool& tool() const { return *m_tool; }
    const VeskTextEditingCanvas& canvas() const { return m_canvas; }
    const VeskDocument& sourceDocument() const { return m_sourceDocument; }
    const VeskDocument& renderedDocument() const { return m_renderedDocument; }
    double effectPadding() const { return m_effectPadding; }
    const VeskRect& layoutRect() const { return m_layoutRect; }
    const std::optional<QImage>& underlay() const { return m_underlay; }
    double underlayScale() const { return m_underlayScale; }

    // Reads the model again and places, styles and sizes the text view. The
    // canvas calls it whenever its layout changes (zoom, model changes).
    void refreshLayout();
    // Draws the document without the edited annotation, in document output
    // coordinates; the canvas calls it in place of drawing the document. `scale`
    // is device pixels per document point.
    void drawUnderlay(VeskDrawContext& context, double scale);
    void drawUnderlay(QPainter& painter, double scale);
    // `point` in the canvas's view coordinates.
    void placeCaret(QPointF point, bool selectWord);
    // The box keeps its width and takes the height of the laid-out text, never
    // less than one and a half lines.
    void fitToText();
    // Ends the edit and writes it back. The canvas has already let go of the session.
    void finish();

    // The text view's delegate.
    void textDidChange();
    bool doCommand(VeskNativeTextView::Command command, Qt::KeyboardModifiers modifiers);

private:
    VeskTextEditing(std::unique_ptr<TextTool> tool, VeskTextEditingCanvas canvas);
    bool canvasExists() const;
    const Annotation* editedAnnotation() const;
    double zoom() const;
    void setTextViewFrame(const VeskRect& layoutRect);

    QPointer<VeskNativeTextView> m_textView;
    std::unique_ptr<TextTool> m_tool;
    VeskTextEditingCanvas m_canvas;
    VeskDocument m_sourceDocument;
    VeskDocument m_renderedDocument;
    double m_effectPadding = 0;
    VeskRect m_layoutRect;
    std::optional<QImage> m_underlay;
    double m_underlayScale = 0;
    bool m_finished = false;
};

}
