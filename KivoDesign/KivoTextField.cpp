/*
 * Wraps a frameless line edit in a widget that paints the field's background, border and focus
 * ring. Focus lands on the inner edit, so an event filter watches it there, records the state and
 * asks for a repaint, from which the style is rebuilt. Text colours live in the edit's palette
 * instead and are renewed when the appearance changes.
 */
#include "KivoDesign/KivoTextField.h"

#include "KivoDesign/KivoPaint.h"
#include "PlissaCore/PlissaChrome.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>

#include <cmath>

namespace kivo {

// A null ring colour tells the painter to skip the ring altogether.
KivoTextFieldStyle KivoTextFieldStyle::make(bool focused)
{
    KivoTextFieldStyle style;
    style.borderColor = focused ? &PlissaChrome::focusRing() : &PlissaChrome::inkTertiary();
    style.ringColor = focused ? &PlissaChrome::focusRing() : nullptr;
    style.ringOpacity = focused ? 0.25 : 0;
    return style;
}

namespace {

// Room kept around the field for the 3-point ring.
constexpr int ringBand = 3;

}

KivoTextField::KivoTextField(QWidget* parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(KivoTextFieldStyle::height) + 2 * ringBand);
    // Giving focus to this widget passes it on to the edit, so callers need not reach inside.
    setFocusProxy(m_edit);

    auto* layout = new QHBoxLayout(this);
    int padding = static_cast<int>(KivoTextFieldStyle::horizontalPadding);
    // The side margins add the ring's band to the text padding, so the text is inset from the
    // painted field and not from the widget's edge.
    layout->setContentsMargins(ringBand + padding, ringBand, ringBand + padding, ringBand);
    layout->addWidget(m_edit);

    // The field draws no border or background of its own; this widget does.
    m_edit->setFrame(false);
    m_edit->setAttribute(Qt::WA_TranslucentBackground);
    m_edit->setFont(KivoPaint::systemFont(KivoTextFieldStyle::fontSize, QFont::Normal));
    m_edit->setFixedHeight(static_cast<int>(KivoTextFieldStyle::height));
    m_edit->installEventFilter(this);
    // A null event applies the colours for the first time; the edit must already exist.
    changeEvent(nullptr);
}

QRectF KivoTextField::fieldRect() const
{
    // Takes the ring's band off each side, since painting outside the widget would be clipped.
    return QRectF(rect()).adjusted(ringBand, ringBand, -ringBand, -ringBand);
}

QSize KivoTextField::sizeHint() const
{
    return { 200, static_cast<int>(KivoTextFieldStyle::height) + 2 * ringBand };
}

QSize KivoTextField::minimumSizeHint() const
{
    return { 2 * ringBand + 2 * static_cast<int>(KivoTextFieldStyle::horizontalPadding) + 20,
        static_cast<int>(KivoTextFieldStyle::height) + 2 * ringBand };
}

bool KivoTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_focused = event->type() == QEvent::FocusIn;
        update();
    }
    // The base filter returns false, so the edit still receives its focus events and shows its
    // cursor.
    return QWidget::eventFilter(watched, event);
}

void KivoTextField::paintEvent(QPaintEvent*)
{
    auto style = KivoTextFieldStyle::make(m_focused);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF field = fieldRect();
    KivoPaint::fillWithInnerBorder(painter, field, KivoTextFieldStyle::cornerRadius, PlissaChrome::surface().color(),
        style.borderColor->color());
    if (style.ringColor) {
        double outset = KivoTextFieldStyle::ringOutset;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(KivoPaint::withOpacity(style.ringColor->color(), style.ringOpacity),
            KivoTextFieldStyle::ringWidth));
        // The ring follows the field's rectangle grown by the outset, with its own corner radius
        // so the curves suit the larger shape.
        painter.drawPath(KivoPaint::roundedRect(field.adjusted(-outset, -outset, outset, outset),
            KivoTextFieldStyle::ringCornerRadius));
    }
}

void KivoTextField::changeEvent(QEvent* event)
{
    if (!event || KivoPaint::isAppearanceChange(event)) {
        // The text takes the ink token, so it follows light and dark with the rest.
        QPalette palette = m_edit->palette();
        palette.setColor(QPalette::Text, PlissaChrome::ink().color());
        palette.setColor(QPalette::PlaceholderText, PlissaChrome::inkTertiary().color());
        // A transparent base lets the surface painted by this widget show behind the text.
        palette.setColor(QPalette::Base, Qt::transparent);
        m_edit->setPalette(palette);
        update();
    }
    // The constructor's null call stops here, as there is no event to pass on.
    if (event)
        QWidget::changeEvent(event);
}

}
