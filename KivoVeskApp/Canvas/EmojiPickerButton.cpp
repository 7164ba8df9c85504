/*
 * Draws a fixed-size tile button for an emoji or a caption and tracks the pointer and focus state
 * behind its look. Pointer events record a flag and schedule a repaint, and paintEvent works out
 * the colours afresh from the flags each time. Focus events record whether the keyboard brought
 * the focus and emit focusChanged, since the ring lies outside the tile and a container has to
 * draw it with paintChromeFocusRing.
 */
#include "KivoVeskApp/Canvas/EmojiPickerButton.h"

#include "KivoDesign/KivoPaint.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>

namespace kivo {

namespace {

constexpr double tileHeight = 32;
constexpr double cornerRadius = 7;
constexpr double captionPadding = 10;

}

EmojiPickerButton::EmojiPickerButton(Kind kind, const QString& text, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
{
    setText(text);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setFont(kind == Kind::emoji ? emojiFont(23) : KivoPaint::systemFont(15, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont EmojiPickerButton::emojiFont(double pixelSize)
{
    // Named first so that symbols such as ⚠ or ❤ take their colour form
    // instead of a monochrome glyph of the interface font.
    QFont font = KivoPaint::systemFont(pixelSize, QFont::Normal);
    font.setFamilies({ QStringLiteral("Noto Color Emoji"), font.family() });
    return font;
}

QSize EmojiPickerButton::sizeHint() const
{
    if (m_kind == Kind::emoji)
        return { int(tileHeight), int(tileHeight) };
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    // The tile height is also the least width, so a short caption still gets a square: text 8 wide
    // gives 28, raised to 32, while text 50 wide gives 70.
    return { std::max(int(tileHeight), textWidth + int(2 * captionPadding)), int(tileHeight) };
}

void EmojiPickerButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor foreground = PlissaChrome::ink().color();
    QColor fill = Qt::transparent;
    QColor outline = Qt::transparent;
    const QColor accent = PlissaChrome::accent().color();
    // The order sets the precedence: disabled hides every other state, and a selected tile shows a
    // press only as a stronger accent fill, ignoring hover.
    if (!isEnabled()) {
        foreground = PlissaChrome::inkTertiary().color();
    } else if (m_selected) {
        foreground = accent;
        fill = KivoPaint::withOpacity(accent, isDown() ? 0.22 : 0.14);
        outline = accent;
    } else if (isDown()) {
        fill = KivoPaint::withOpacity(PlissaChrome::inkTertiary().color(), 0.6);
    } else if (m_hovering) {
        fill = PlissaChrome::hairline().color();
    }
    const QRectF tile = rect();
    if (fill.alpha() > 0)
        painter.fillPath(KivoPaint::roundedRect(tile, cornerRadius), fill);
    if (outline.alpha() > 0) {
        // A 1-wide pen straddles its path, so the half-unit inset keeps the whole stroke inside
        // the widget; the radius shrinks equally, to 6.5, to stay concentric with the fill.
        painter.setPen(QPen(outline, 1));
        painter.drawPath(KivoPaint::roundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5));
    }

    painter.setPen(foreground);
    painter.setFont(font());
    // Colour glyphs ignore the pen's colour, so a disabled emoji is dimmed by opacity instead.
    if (m_kind == Kind::emoji && !isEnabled())
        painter.setOpacity(0.4);
    painter.drawText(tile, Qt::AlignCenter, text());
}

void EmojiPickerButton::setSelectedLook(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void EmojiPickerButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void EmojiPickerButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void EmojiPickerButton::focusInEvent(QFocusEvent* event)
{
    // Set before the signal, so that a listener calling showsFocusRing sees the new state.
    m_keyboardFocus = KivoPaint::isKeyboardFocusReason(event->reason());
    QAbstractButton::focusInEvent(event);
    emit focusChanged();
}

void EmojiPickerButton::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
    emit focusChanged();
}

void EmojiPickerButton::keyPressEvent(QKeyEvent* event)
{
    // Return presses the focused control, as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (isEnabled())
            click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void paintChromeFocusRing(QPainter& painter, const EmojiPickerButton& button, const QWidget& container)
{
    if (!button.showsFocusRing() || !button.isVisible())
        return;
    // mapTo needs the container to be an ancestor of the button. The painter is expected to use
    // the container's coordinates.
    const QPointF offset = button.mapTo(&container, QPointF(0, 0));
    const QRectF ring = button.focusRingRect().translated(offset);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(PlissaChrome::focusRing().color(), 2));
    painter.setBrush(Qt::NoBrush);
    // Radius 10 is the tile's 7 plus the ring's 3 of outset, which keeps the corners concentric.
    painter.drawPath(KivoPaint::roundedRect(ring, 10));
    painter.restore();
}

}
