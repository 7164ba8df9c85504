/*
 * Edits text in place with QTextEdit, while a custom document layout breaks the lines and a layout
 * manager, when one is set, paints the glyphs. An edit reaches documentChanged(), which breaks the
 * lines again, hands the text with its preedit to the manager and asks for a repaint through
 * draw(). Frame, inset and wrap width meet in applyGeometry(), which turns them into the layout's
 * origin. The manager gets the same wrap width, because caret, selection and hit tests come from
 * Qt's lines while the glyphs come from the manager's.
 */
#include "KivoVeskApp/Canvas/VeskNativeTextView.h"

#include "KivoVesk/VeskDrawContext.h"
#include "KivoVesk/VeskFonts.h"
#include "KivoVesk/VeskTextLayoutManager.h"

#include <QtCore/QMimeData>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethod>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtGui/QWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace kivo {

// Lays the document's lines out exactly as VeskTextLayoutManager lays out the
// same text (same font on the same 72 dpi device, same wrapping, same line
// heights), at a fractional origin and width, and draws the text through the
// manager. Qt's editing reads the lines of these layouts for the caret, the
// selection, the arrow keys and the mouse, so all of them line up with the
// glyphs the manager draws.
class VeskTextViewLayout : public QAbstractTextDocumentLayout {
public:
    VeskTextViewLayout(QTextDocument* document, VeskNativeTextView& view)
        : QAbstractTextDocumentLayout(document)
        , m_view(view)
    {
        setPaintDevice(VeskFonts::pointDevice());
    }

    // The origin already includes the inset; the inset is passed separately because documentSize()
    // adds it again on the right and at the bottom. Unchanged values return early, so a repeated
    // call costs no line breaking and emits no signals.
    void setGeometry(QPointF origin, double width, double inset)
    {
        if (origin == m_origin && width == m_width && inset == m_inset)
            return;
        m_origin = origin;
        m_width = width;
        m_inset = inset;
        relayout();
        emit documentSizeChanged(documentSize());
        emit update();
    }

    QPointF origin() const { return m_origin; }
    double textHeight() const { return m_height; }

    // The order is the stacking order: selection fills lie under the glyphs, the caret on top of
    // everything.
    void draw(QPainter* painter, const PaintContext& context) override
    {
        painter->save();
        for (const Selection& selection : context.selections) {
            const QBrush brush = selection.format.background();
            // An empty selection, or one whose format has no background brush, paints nothing.
            if (brush.style() != Qt::NoBrush && selection.cursor.hasSelection())
                fillSelection(*painter, selection.cursor.selectionStart(), selection.cursor.selectionEnd(), brush);
        }
        drawText(*painter);
        drawMarkedTextUnderline(*painter);
        drawCaret(*painter, context.cursorPosition);
        painter->restore();
    }

    // Walks the lines from top to bottom and takes the first one whose bottom edge lies below the
    // point. A point above the text therefore falls on the first line, and the last line takes
    // whatever lies below it. An exact hit must also lie inside the line's rectangle, otherwise
    // the answer is -1.
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override
    {
        const QTextDocument* doc = document();
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            const bool lastBlock = !block.next().isValid();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const QRectF lineRect = line.rect().translated(layout->position());
                const bool lastLine = lastBlock && i == layout->lineCount() - 1;
                if (point.y() >= lineRect.bottom() && !lastLine)
                    continue;
                if (accuracy == Qt::ExactHit && !lineRect.contains(point))
                    return -1;
                const int position = line.xToCursor(point.x() - layout->position().x());
                // A block's length counts its separator, so length - 1 is the position after its
                // last character. The clamp keeps the answer inside this block, also when a
                // preedit makes the laid-out line longer than the stored text.
                return block.position() + std::clamp(position, 0, std::max(block.length() - 1, 0));
            }
        }
        return accuracy == Qt::ExactHit ? -1 : 0;
    }

    int pageCount() const override { return 1; }

    // With the origin at x = 4.25, a width of 100 and an inset of 4, the document is 108.25 wide.
    QSizeF documentSize() const override
    {
        return QSizeF(m_origin.x() + std::max(m_width, 0.0) + m_inset, m_origin.y() + m_height + m_inset);
    }

    QRectF frameBoundingRect(QTextFrame*) const override { return QRectF(QPointF(), documentSize()); }

    // The lines of a block are stacked without gaps in relayout(), so the sum of their heights is
    // the block's extent.
    QRectF blockBoundingRect(const QTextBlock& block) const override
    {
        if (!block.isValid())
            return QRectF();
        const QTextLayout* layout = block.layout();
        double height = 0;
        for (int i = 0; i < layout->lineCount(); ++i)
            height += layout->lineAt(i).height();
        return QRectF(layout->position(), QSizeF(std::max(m_width, 0.0), height));
    }

    // The range of the change is ignored and the whole document is laid out again, since a changed
    // line count moves the blocks below it. The manager gets its text before the repaint is
    // requested, so both sides describe the same text when draw() runs.
    void documentChanged(int, int, int) override
    {
        relayout();
        m_view.updateLayoutManagerText();
        emit documentSizeChanged(documentSize());
        emit update();
    }

private:
    // Breaks the paragraphs into lines and stacks them. Lines are positioned relative to their
    // block's layout and the layout relative to the document, which is why the drawing code adds
    // layout->position() to line coordinates.
    void relayout()
    {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setUseDesignMetrics(true);
        option.setAlignment(Qt::AlignLeft);
        // A negative, infinite or NaN width is laid out as 0.
        const double width = std::isfinite(m_width) ? std::max(m_width, 0.0) : 0.0;
        double y = 0;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            QTextLayout* layout = block.layout();
            layout->setTextOption(option);
            // QTextLayout otherwise drops most of its shaping data at endLayout(), and drawing,
            // caret and hit tests would have to compute it again.
            layout->setCacheEnabled(true);
            double blockHeight = 0;
            layout->beginLayout();
            for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
                line.setLeadingIncluded(true);
                // Setting the width is what fills the line with text, so the height may be read
                // only afterwards.
                line.setLineWidth(width);
                line.setPosition(QPointF(0, blockHeight));
                blockHeight += line.height();
            }
            layout->endLayout();
            // With the origin at y = 4.25 and a first block 20 high, the second block starts at
            // 24.25.
            layout->setPosition(m_origin + QPointF(0, y));
            y += blockHeight;
        }
        m_height = y;
    }

    // Takes document positions. For "ab", "cd" and a selection from 1 to 4, the first line is
    // filled from the "b" to the container's edge, because the selection runs past block end 2;
    // the second line is filled for positions 3 to 4, the "c" alone.
    void fillSelection(QPainter& painter, int start, int end, const QBrush& brush) const
    {
        for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
             block = block.next()) {
            const QTextLayout* layout = block.layout();
            const int blockStart = block.position();
            const int blockEnd = blockStart + block.length() - 1;
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const int lineStart = blockStart + line.textStart();
                const int lineEnd = lineStart + line.textLength();
                const int from = std::max(start, lineStart);
                const int to = std::min(end, lineEnd);
                // A selection that runs on past the end of a paragraph takes its
                // line break along: the highlight reaches the container's edge.
                const bool takesBreak = i == layout->lineCount() - 1 && end > blockEnd && start <= lineEnd;
                // An empty paragraph inside the selection has no characters to cover, yet it is
                // still painted because it takes its break.
                if (from >= to && !takesBreak)
                    continue;
                // cursorToX() counts from the start of the block, so the block's position is
                // subtracted from document positions.
                const double x1 = line.cursorToX(std::max(from, lineStart) - blockStart);
                const double x2 = takesBreak ? std::max(m_width, line.cursorToX(lineEnd - blockStart))
                                             : line.cursorToX(to - blockStart);
                const QPointF at = layout->position();
                // In right-to-left text x falls as the position grows, so the two edges are put in
                // order to keep the rectangle's width positive.
                painter.fillRect(QRectF(at.x() + std::min(x1, x2), at.y() + line.y(), std::abs(x2 - x1), line.height()),
                    brush);
            }
        }
    }

    void drawText(QPainter& painter)
    {
        if (VeskTextLayoutManager* manager = m_view.layoutManager()) {
            // The manager reads what it must draw from its context's clip and
            // device. A child widget paints through a redirected painter whose
            // device is not the surface it lands on, so the text is drawn into a
            // bitmap of the area being painted and that bitmap into the view.
            const QRectF visible(QPointF(m_view.horizontalScrollBar()->value(), m_view.verticalScrollBar()->value()),
                QSizeF(m_view.viewport()->size()));
            // The area is rounded outwards to whole pixels, so the bitmap covers the clip
            // completely and lands on an integer position.
            const QRect area =
                (painter.hasClipping() ? painter.clipBoundingRect().intersected(visible) : visible).toAlignedRect();
            if (area.isEmpty())
                return;
            const double density = std::max(m_view.devicePixelRatioF(), 1.0);
            // The bitmap has device pixels, and the ratio set on it below lets painting go on in
            // view points. An area of 100 by 20 at density 2 gives 200 by 40 pixels.
            QImage image(area.size() * density, QImage::Format_RGBA8888_Premultiplied);
            // An image that cannot be allocated is null; the text is then left out of this paint.
            if (image.isNull())
                return;
            image.setDevicePixelRatio(density);
            image.fill(Qt::transparent);
            QPainter imagePainter(&image);
            imagePainter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            // Moves document coordinates so that the area's top left corner becomes the bitmap's
            // origin.
            imagePainter.translate(-QPointF(area.topLeft()));
            {
                // The inner scope destroys the context before the painter it was built on is
                // ended.
                VeskDrawContext context(imagePainter, VeskDrawContext::BaseSpace::yDown);
                // The length is that of the manager's own text, which includes the preedit and can
                // be longer than string().
                const int length = int(manager->text().size());
                manager->drawEffectGlyphs(VeskTextLayoutManager::Range { 0, length },
                    VeskPoint { m_origin.x(), m_origin.y() }, context);
            }
            imagePainter.end();
            painter.drawImage(QPointF(area.topLeft()), image);
            return;
        }
        // Without a manager Qt draws its own lines. The block layouts already hold the origin in
        // their position, so they are drawn at offset zero; passing the origin here would shift
        // the text twice.
        painter.setPen(m_view.textColor().value_or(m_view.palette().color(QPalette::Text)));
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            block.layout()->draw(&painter, QPointF());
    }

    void drawMarkedTextUnderline(QPainter& painter) const
    {
        const QTextBlock block = markedTextBlock();
        if (!block.isValid())
            return;
        const QTextLayout* layout = block.layout();
        // Preedit positions count in the laid-out text, as the line ranges do. With "xy" composed
        // at 2 in "abcd" the layout holds "abxycd" and the underline runs from 2 to 4. A preedit
        // wrapped over two lines gets a piece on both.
        const int start = layout->preeditAreaPosition();
        const int end = start + int(layout->preeditAreaText().size());
        const QFontMetricsF metrics(document()->defaultFont(), VeskFonts::pointDevice());
        const double thickness = std::max(metrics.lineWidth(), 1.0);
        const QColor color = m_view.textColor().value_or(m_view.palette().color(QPalette::Text));
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int from = std::max(start, line.textStart());
            const int to = std::min(end, line.textStart() + line.textLength());
            if (from >= to)
                continue;
            const double x1 = line.cursorToX(from);
            const double x2 = line.cursorToX(to);
            const QPointF at = layout->position();
            // Measured down from the baseline. The underline's top stays at least its own
            // thickness below it, even when the font reports a smaller distance.
            const double y = at.y() + line.y() + line.ascent() + std::max(metrics.underlinePos(), thickness);
            painter.fillRect(QRectF(at.x() + std::min(x1, x2), y, std::abs(x2 - x1), thickness), color);
        }
    }

    void drawCaret(QPainter& painter, int cursorPosition) const
    {
        // Qt's convention: -1 hides the caret (blinked off, or no focus); below -1
        // it stands inside the input method's preedit.
        if (cursorPosition == -1)
            return;
        QTextBlock block;
        int position = 0;
        if (cursorPosition < -1) {
            block = markedTextBlock();
            if (!block.isValid())
                return;
            // The value -2 stands at the start of the preedit and lower values move right: -5
            // gives the preedit's start plus 3.
            position = block.layout()->preeditAreaPosition() - (cursorPosition + 2);
        } else {
            block = document()->findBlock(cursorPosition);
            if (!block.isValid())
                return;
            position = cursorPosition - block.position();
        }
        const QTextLayout* layout = block.layout();
        if (layout->lineCount() == 0)
            return;
        // block.text() leaves the preedit out, so its length is added to get the last position the
        // layout knows.
        const int layoutLength = int(block.text().size() + layout->preeditAreaText().size());
        position = std::clamp(position, 0, layoutLength);
        QTextLine line = layout->lineForTextPosition(position);
        if (!line.isValid())
            line = layout->lineAt(layout->lineCount() - 1);
        // QTextEdit stores its cursor width as a property on the document layout. A missing
        // property reads as 0 and becomes 1.
        const double width = std::max(property("cursorWidth").toDouble(), 1.0);
        const QPointF at = layout->position();
        const double x = at.x() + line.cursorToX(position);
        painter.fillRect(QRectF(x, at.y() + line.y(), width, line.height()), m_view.insertionPointColor());
    }

    // Returns an invalid block when nothing is being composed; callers test for that.
    QTextBlock markedTextBlock() const
    {
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            if (!block.layout()->preeditAreaText().isEmpty())
                return block;
        }
        return QTextBlock();
    }

    VeskNativeTextView& m_view;
    // Where the first line starts in document coordinates, inset included.
    QPointF m_origin;
    // The wrap width as it was given; it is clamped where it is used.
    double m_width = 0;
    double m_inset = 0;
    // Sum of all block heights, without origin or inset, refreshed by relayout().
    double m_height = 0;
};

namespace {

QColor textViewSelectionColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::Active, QPalette::Highlight);
    // Light enough that the picture under the text still shows through.
    color.setAlphaF(0.38f);
    return color;
}

}

VeskNativeTextView::VeskNativeTextView(QWidget* parent)
    : VeskNativeTextView(QRectF(), parent)
{
}

VeskNativeTextView::VeskNativeTextView(const QRectF& frame, QWidget* parent)
    : QTextEdit(parent)
{
    copyVesk = nullptr;
    setFrameStyle(QFrame::NoFrame);
    // Pasted or dropped rich text arrives as plain text, so no formats enter the document.
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);

    QPalette palette = this->palette();
    for (const auto group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::Base, Qt::transparent);
        // The colour is derived from the active group for both groups, so the selection looks the
        // same without focus. The alpha is set, not multiplied, so the second pass, which reads
        // the already changed highlight, gives the same colour.
        palette.setColor(group, QPalette::Highlight, textViewSelectionColor(palette));
    }
    setPalette(palette);
    m_insertionPointColor = palette.color(QPalette::WindowText);

    QTextDocument* doc = document();
    doc->setDocumentMargin(0);
    doc->setUseDesignMetrics(true);
    // The document owns the layout once it is installed. Replacing the document or its layout
    // later would delete this object and leave m_documentLayout dangling.
    m_documentLayout = new VeskTextViewLayout(doc, *this);
    doc->setDocumentLayout(m_documentLayout);

    connect(this, &QTextEdit::textChanged, this, &VeskNativeTextView::textDidChange);
    // Must come after the layout is installed, because applyGeometry() uses m_documentLayout
    // without a check.
    setFrame(frame);
}

// Defined here because the header only forward-declares VeskTextLayoutManager, and unique_ptr
// needs the complete type to delete it.
VeskNativeTextView::~VeskNativeTextView() = default;

// Takes ownership and destroys the previous manager. Null is allowed: drawing and usedTextHeight()
// then fall back to Qt's lines.
void VeskNativeTextView::setLayoutManager(std::unique_ptr<VeskTextLayoutManager> manager)
{
    m_layoutManager = std::move(manager);
    // A new manager does not know the view's state yet, so it gets the wrap width here and the
    // current text just below.
    if (m_layoutManager)
        m_layoutManager->setTextContainerWidth(m_textContainerWidth);
    updateLayoutManagerText();
    viewport()->update();
}

// Blocks store no separator, so one is put before every block but the first: "a", an empty block
// and "b" give "a\n\nb". Indices into the result therefore match document positions.
QString VeskNativeTextView::string() const
{
    QString text;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin())
            text += u'\n';
        text += block.text();
    }
    return text;
}

// setPlainText() also clears the undo history, so the replaced text cannot be brought back with
// Undo.
void VeskNativeTextView::setString(const QString& text)
{
    setPlainText(text);
}

bool VeskNativeTextView::hasMarkedText() const
{
    return !markedText().isEmpty();
}

QString VeskNativeTextView::markedText() const
{
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QString preedit = block.layout()->preeditAreaText();
        if (!preedit.isEmpty())
            return preedit;
    }
    return QString();
}

void VeskNativeTextView::unmarkText()
{
    // Taken as a copy first, because the commit event below clears the preedit it is read from.
    const QString marked = markedText();
    if (marked.isEmpty())
        return;
    QInputMethodEvent commit;
    commit.setCommitString(marked);
    // The base class is called directly, which skips this class's own override; the signal is
    // emitted at the end, after the input method has been reset.
    QTextEdit::inputMethodEvent(&commit);
    // The input method still believes it is composing; it must not send the
    // same characters again.
    if (hasFocus())
        QGuiApplication::inputMethod()->reset();
    emit textDidChange();
}

void VeskNativeTextView::setFrame(const QRectF& frame)
{
    m_frame = frame;
    applyGeometry();
}

void VeskNativeTextView::setTextContainerInset(double inset)
{
    if (inset == m_textContainerInset)
        return;
    m_textContainerInset = inset;
    applyGeometry();
}

void VeskNativeTextView::setTextContainerWidth(double width)
{
    if (width == m_textContainerWidth)
        return;
    m_textContainerWidth = width;
    // The manager must wrap at the same width as the document layout. If only one of them changed,
    // the caret and selection would no longer match the drawn glyphs.
    if (m_layoutManager)
        m_layoutManager->setTextContainerWidth(width);
    applyGeometry();
}

void VeskNativeTextView::applyGeometry()
{
    const QRect pixels = m_frame.isValid() ? m_frame.toAlignedRect() : QRect();
    if (geometry() != pixels)
        setGeometry(pixels);
    const QPointF origin =
        m_frame.topLeft() + QPointF(m_textContainerInset, m_textContainerInset) - QPointF(pixels.topLeft());
    m_documentLayout->setGeometry(origin, m_textContainerWidth, m_textContainerInset);
    // The frame always holds the whole text: nothing is ever scrolled out of it.
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

// The colour applies to the marked text underline and to text drawn without a manager; it is not
// passed on to the manager here.
void VeskNativeTextView::setTextColor(std::optional<QColor> color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    viewport()->update();
}

void VeskNativeTextView::setInsertionPointColor(const QColor& color)
{
    if (color == m_insertionPointColor)
        return;
    m_insertionPointColor = color;
    viewport()->update();
}

void VeskNativeTextView::updateLayoutManagerText()
{
    if (!m_layoutManager)
        return;
    // The manager lays out what the view shows: the text with the input method's
    // preedit where it is being composed.
    QString text;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin())
            text += u'\n';
        QString line = block.text();
        const QTextLayout* layout = block.layout();
        // The preedit is not part of block.text(), so it is spliced in at its position. The clamp
        // keeps the insertion inside the line.
        if (!layout->preeditAreaText().isEmpty())
            line.insert(std::clamp(layout->preeditAreaPosition(), 0, int(line.size())), layout->preeditAreaText());
        text += line;
    }
    // Comparing first spares the manager a new layout when nothing changed, as after a call from
    // usedTextHeight().
    if (text != m_layoutManager->text())
        m_layoutManager->setText(text);
}

double VeskNativeTextView::usedTextHeight()
{
    if (m_layoutManager) {
        // Brings the manager up to date first, so the height belongs to the text currently shown,
        // preedit included.
        updateLayoutManagerText();
        return m_layoutManager->usedRect().height();
    }
    return m_documentLayout->textHeight();
}

int VeskNativeTextView::characterIndexForInsertion(QPointF point) const
{
    // Hit testing works in document coordinates, so the scroll offsets are added to the view
    // point.
    const QPointF documentPoint = point + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int index = m_documentLayout->hitTest(documentPoint, Qt::FuzzyHit);
    return index < 0 ? int(string().size()) : index;
}

void VeskNativeTextView::selectWord()
{
    QTextCursor cursor = textCursor();
    cursor.select(QTextCursor::WordUnderCursor);
    setTextCursor(cursor);
}

QRectF VeskNativeTextView::dirtyRect(const QRectF& rect) const
{
    double reach = 0;
    if (m_layoutManager && m_layoutManager->effects()) {
        const VeskTextEffects& effects = *m_layoutManager->effects();
        // For an outline of 2, a blur radius of 4, an offset of (3, -5) and a scale of 1.5 the
        // reach is 1.5 * ceil(2 + 12 + 5) = 28.5. The larger offset component is used on all four
        // sides, whichever way the shadow falls. Without effects the rectangle stays as it is.
        reach = m_layoutManager->effectScale()
            * std::ceil(effects.outlineWidth + 3 * effects.blurRadius
                + std::max(std::abs(effects.offset.width), std::abs(effects.offset.height)));
    }
    return rect.adjusted(-reach, -reach, reach, reach);
}

void VeskNativeTextView::backingPropertiesChanged()
{
    if (m_layoutManager)
        m_layoutManager->setBackingScale(backingScaleFactor(this));
    viewport()->update();
}

// A window has no handle until its native window is created, so a widget that was not shown yet
// also gets 2, as does a null widget.
double VeskNativeTextView::backingScaleFactor(const QWidget* widget)
{
    const QWidget* window = widget ? widget->window() : nullptr;
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    return handle ? handle->devicePixelRatio() : 2.0;
}

void VeskNativeTextView::copySelectionOrImage()
{
    if (textCursor().hasSelection()) {
        copy();
        return;
    }
    // Committing first makes the composed characters part of the text before the image is copied.
    unmarkText();
    if (copyVesk) {
        // The action may end the edit and with it this view's session.
        const auto action = copyVesk;
        // Runs a local copy, so the callable stays alive even if it replaces copyVesk or destroys
        // the view. Nothing of the view is used afterwards.
        action();
    }
}

std::unique_ptr<QMenu> VeskNativeTextView::makeContextMenu()
{
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    for (QAction* action : menu->actions()) {
        // Qt gives its standard Copy action this object name; the other entries keep their
        // standard behaviour.
        if (action->objectName() != QLatin1String("edit-copy"))
            continue;
        // Qt's own connection is removed first, otherwise one click would run the plain text copy
        // as well.
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, &VeskNativeTextView::copySelectionOrImage);
        action->setEnabled(true);
    }
    return menu;
}

bool VeskNativeTextView::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Copy belongs to the text view while it edits, selection or not; the
        // window's own Copy must not take it.
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the keys as an ordinary key press, which
        // keyPressEvent() then turns into a copy.
        if (key->matches(QKeySequence::Copy)) {
            event->accept();
            return true;
        }
    }
    const bool handled = QTextEdit::event(event);
    // Handled after the base class. The window may have moved to a screen with another density, so
    // the manager's scale is refreshed.
    if (event->type() == QEvent::ScreenChangeInternal)
        backingPropertiesChanged();
    return handled;
}

void VeskNativeTextView::keyPressEvent(QKeyEvent* event)
{
    // While an input method composes, every key is its own: the keys that would
    // end the edit or break the line are left to it.
    if (hasMarkedText()) {
        const int key = event->key();
        // These keys are swallowed: accepted, but neither turned into a command nor passed to the
        // editor.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
            event->accept();
        else
            QTextEdit::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        event->accept();
        copySelectionOrImage();
        return;
    }
    // Only Alt selects the second newline command. Shift-Return is an insertNewline too, and the
    // handler can tell it apart by the modifiers it receives.
    std::optional<Command> command;
    if (event->key() == Qt::Key_Escape)
        command = Command::cancelOperation;
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        command = event->modifiers().testFlag(Qt::AltModifier) ? Command::insertNewlineIgnoringFieldEditor
                                                               : Command::insertNewline;
    if (!command) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    if (m_commandHandler) {
        // The handler may end the edit; this view then lives on only until the
        // event loop deletes it, so nothing else is touched here.
        const auto handler = m_commandHandler;
        // False means the handler declined and the edit goes on, so the default below may still
        // use the view.
        if (handler(*command, event->modifiers()))
            return;
    }
    if (*command == Command::cancelOperation) {
        // An ignored key event travels on to the parent widget, which can then react to Escape.
        event->ignore();
        return;
    }
    // Every newline is a plain line break: the annotation's text knows no other.
    insertPlainText(QStringLiteral("\n"));
}

void VeskNativeTextView::mousePressEvent(QMouseEvent* event)
{
    // Activates the window before the press is handled, so that typing after the click goes to
    // this view's window.
    window()->activateWindow();
    QTextEdit::mousePressEvent(event);
}

void VeskNativeTextView::contextMenuEvent(QContextMenuEvent* event)
{
    const std::unique_ptr<QMenu> menu = makeContextMenu();
    // exec() returns once the menu is closed, and a chosen action has run by then. The menu is
    // deleted at the end of this scope.
    menu->exec(event->globalPos());
}

QMimeData* VeskNativeTextView::createMimeDataFromSelection() const
{
    QString text = textCursor().selectedText();
    // selectedText() marks paragraph breaks with U+2029; they become "\n" so that copied text has
    // the same line breaks as string().
    text.replace(QChar::ParagraphSeparator, u'\n');
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

void VeskNativeTextView::inputMethodEvent(QInputMethodEvent* event)
{
    QTextEdit::inputMethodEvent(event);
    // Covers changes to the preedit as well as commits. The constructor forwards textChanged to
    // the same signal, so one input method event can emit it more than once and listeners must
    // cope with repeats.
    emit textDidChange();
}

}
