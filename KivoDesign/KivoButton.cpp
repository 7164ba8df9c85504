/*
 * Draws a push button from a KivoButtonAppearance that is worked out afresh from the pressed and
 * enabled state whenever it is needed. Both sizeHint() and paintEvent() go through appearance(),
 * so measuring and drawing use the same font, padding and height. The focus handlers record how
 * focus arrived, which decides whether the ring is painted.
 */
#include "KivoDesign/KivoButton.h"

#include "KivoDesign/KivoPaint.h"
#include "PlissaCore/PlissaColor.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace kivo {

KivoButton::KivoButton(Style style, const QString& title, QWidget* parent)
    : QAbstractButton(parent)
    , m_style(style)
{
    setText(title);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    // The look depends on pressed and enabled alone, so entering or leaving with the pointer needs
    // no repaint.
    setAttribute(Qt::WA_Hover, false);
    // Titles are outside text: no mnemonic from '&'.
    setAccessibleName(title);
}

KivoButtonAppearance KivoButton::appearance() const
{
    bool pressed = isDown();
    bool enabled = isEnabled();
    return m_style == Style::primary ? KivoPrimaryButtonStyle::appearance(pressed, enabled)
                                     : KivoSecondaryButtonStyle::appearance(pressed, enabled);
}

QSize KivoButton::sizeHint() const
{
    auto look = appearance();
    QFontMetricsF metrics(KivoPaint::systemFont(look.fontSize, look.fontWeight));
    // Padding counts on both sides, and the sum is rounded up so the title is not cut: an advance
    // of 60.3 with padding 12 gives 84.3, hence 85.
    double width = metrics.horizontalAdvance(text()) + 2 * look.horizontalPadding;
    return { static_cast<int>(std::ceil(width)), static_cast<int>(look.height) };
}

void KivoButton::paintEvent(QPaintEvent*)
{
    auto look = appearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Set before anything is drawn, so a disabled button fades as a whole: shadow, fill, focus
    // ring and title.
    painter.setOpacity(look.overallOpacity);

    // The height is fixed by the style; a taller widget centres the button.
    QRectF frame(0, (height() - look.height) / 2, width(), look.height);
    QPainterPath shape = KivoPaint::roundedRect(frame, look.cornerRadius);
    QColor fill = KivoPaint::withOpacity(look.fillColor->color(), look.fillOpacity);
    if (look.hasShadow)
        KivoPaint::drawShadow(painter, shape, KivoPaint::withOpacity(Qt::black, look.shadowOpacity),
            look.shadowRadius, { 0, look.shadowOffsetY });
    painter.fillPath(shape, fill);
    // The style has no focus look of its own; this stands in for the
    // desktop's keyboard focus ring so Tab users can see where they are.
    if (m_keyboardFocus && hasFocus())
        KivoPaint::drawFocusRing(painter, shape);

    // Must be the font sizeHint() measured with, or the title may not fit between the paddings.
    painter.setFont(KivoPaint::systemFont(look.fontSize, look.fontWeight));
    painter.setPen(look.textColor->color());
    painter.drawText(frame.adjusted(look.horizontalPadding, 0, -look.horizontalPadding, 0),
        Qt::AlignCenter | Qt::TextSingleLine, text());
}

void KivoButton::focusInEvent(QFocusEvent* event)
{
    // Focus gained by a mouse click should not show the ring, so the reason is kept here;
    // paintEvent() can no longer ask for it.
    m_keyboardFocus = KivoPaint::isKeyboardFocusReason(event->reason());
    QAbstractButton::focusInEvent(event);
}

void KivoButton::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

void KivoButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange || KivoPaint::isAppearanceChange(event)) {
        // sizeHint() is built from appearance(), which takes the enabled state, so the layout is
        // told to ask again besides the repaint.
        updateGeometry();
        update();
    }
    QAbstractButton::changeEvent(event);
}

}
