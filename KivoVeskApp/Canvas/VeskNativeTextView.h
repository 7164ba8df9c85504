#pragma once

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtWidgets/QTextEdit>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace kivo {

class VeskTextLayoutManager;
class VeskTextViewLayout;

// The text view of an in-place text edit: a plain-text editor whose text is
// laid out and drawn by a VeskTextLayoutManager, so what the user types shows
// with the outline and drop shadow it will have in the rendered annotation.
// Qt's text editing does the rest: the keyboard, the mouse, selection, its own
// undo and input methods (the preedit an input method composes shows in place,
// underlined, and is laid out with the text).
//
// The view keeps a frame in fractional view points: the widget covers the whole
// pixels around it, and the text sits at the exact inset inside, wrapping at the
// exact container width, so that it lines up with the canvas to the fraction of
// a point whatever the zoom.
class VeskNativeTextView : public QTextEdit {
    Q_OBJECT

public:
    // The editing commands the view leaves to whoever drives the edit.
    enum class Command {
        cancelOperation,                  // Escape
        insertNewline,                    // Return or Enter
        insertNewlineIgnoringFieldEditor, // Alt-Return or Alt-Enter
    };
    // Returns whether the command was handled; an unhandled one takes the view's
    // own meaning (a line break for the newlines, nothing for Escape). The
    // modifiers are those of the key event that gave the command.
    using CommandHandler = std::function<bool(Command, Qt::KeyboardModifiers)>;

    explicit VeskNativeTextView(QWidget* parent = nullptr);
    explicit VeskNativeTextView(const QRectF& frame, QWidget* parent = nullptr);
    ~VeskNativeTextView() override;

    // Copies the whole rendered image; run by Copy when no text is selected.
    std::function<void()> copyVesk;

    void setCommandHandler(CommandHandler handler) { m_commandHandler = std::move(handler); }
    const CommandHandler& commandHandler() const { return m_commandHandler; }

    // The manager that lays out and draws the text; none until one is given.
    VeskTextLayoutManager* layoutManager() const { return m_layoutManager.get(); }
    void setLayoutManager(std::unique_ptr<VeskTextLayoutManager> manager);

    // The text as typed: lines joined by "\n", characters as they are (no
    // space for a no-break space), without the preedit of an input method.
    QString string() const;
    void setString(const QString& text);

    // Marked text: what an input method is composing and has not committed yet.
    bool hasMarkedText() const;
    QString markedText() const;
    // Commits the marked text as typed and tells the input method to start over.
    void unmarkText();

    // The frame in the parent's coordinates, in fractional points.
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame);
    // Room between the frame and the text on every side.
    double textContainerInset() const { return m_textContainerInset; }
    void setTextContainerInset(double inset);
    // The width at which lines wrap.
    double textContainerWidth() const { return m_textContainerWidth; }
    void setTextContainerWidth(double width);

    // The text colour; none leaves the text to the layout manager's colour and
    // the caret to the label colour of the palette.
    std::optional<QColor> textColor() const { return m_textColor; }
    void setTextColor(std::optional<QColor> color);
    QColor insertionPointColor() const { return m_insertionPointColor; }
    void setInsertionPointColor(const QColor& color);

    // Lays the text out now and returns the height its lines use.
    double usedTextHeight();
    // The character index at which a click at `point` (view coordinates) would
    // put the caret.
    int characterIndexForInsertion(QPointF point) const;
    // Selects the word around the caret.
    void selectWord();

    // A rectangle to repaint, grown by the reach of the outline and shadow
    // beyond the glyph boxes.
    QRectF dirtyRect(const QRectF& rect) const;
    // The window's pixel density changed: the line rasters are made again.
    void backingPropertiesChanged();

    // Copy: the selected text when there is any, else the whole rendered image
    // through copyVesk (the marked text is committed first).
    void copySelectionOrImage();
    // The standard edit menu, with Copy always enabled: copying the image needs
    // no selection.
    std::unique_ptr<QMenu> makeContextMenu();

    // The window's pixel density, 2 when the view is in no window yet.
    static double backingScaleFactor(const QWidget* widget);

signals:
    // The text or the marked text changed.
    void textDidChange();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    // Plain text only: the annotation has no styled runs to offer.
    QMimeData* createMimeDataFromSelection() const override;

private:
    void applyGeometry();
    void updateLayoutManagerText();

    friend class VeskTextViewLayout;

    CommandHandler m_commandHandler;
    std::unique_ptr<VeskTextLayoutManager> m_layoutManager;
    VeskTextViewLayout* m_documentLayout = nullptr; // owned by the document
    QRectF m_frame;
    double m_textContainerInset = 0;
    double m_textContainerWidth = 0;
    std::optional<QColor> m_textColor;
    QColor m_insertionPointColor;
};

}
