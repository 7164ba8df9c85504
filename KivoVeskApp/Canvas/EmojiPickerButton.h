#pragma once

#include <QtWidgets/QAbstractButton>

namespace kivo {

// A button of the emoji picker and the character palette, dressed in the
// editor bars' control chrome in its plain state (neither selected, open nor
// primary): a 32-point-tall tile, clear at rest, a hairline fill under the
// pointer, a tertiary fill while pressed, a tertiary label when disabled.
// The focus ring stands 3 points outside the tile, so the container draws it
// (focusRingRect) where the tile itself cannot paint.
class EmojiPickerButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind {
        emoji,   // a 32 x 32 cell showing one emoji at 23 points
        caption, // a text title at 15 points, medium weight
    };

    EmojiPickerButton(Kind kind, const QString& text, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    // The chrome's selected look (accent ink, a faint accent fill and an
    // accent outline): the palette's current group.
    bool isSelectedLook() const { return m_selected; }
    void setSelectedLook(bool selected);
    bool hovering() const { return m_hovering; }
    // Whether the keyboard brought the focus here, so the ring shows.
    bool showsFocusRing() const { return m_keyboardFocus && hasFocus(); }
    // The ring's rectangle in the button's coordinates (outside its bounds).
    QRectF focusRingRect() const { return QRectF(rect()).adjusted(-3, -3, 3, 3); }

    static QFont emojiFont(double pixelSize);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void focusChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Kind m_kind;
    bool m_hovering = false;
    bool m_selected = false;
    bool m_keyboardFocus = false;
};

// Paints the chrome's focus ring around a focused button, from its container.
void paintChromeFocusRing(QPainter& painter, const EmojiPickerButton& button, const QWidget& container);

}
