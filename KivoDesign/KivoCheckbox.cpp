/*
 * Draws and measures a labelled check box and describes it to assistive tools. The checked state
 * lives in QAbstractButton: painting, the accessible state and the spoken value read it from
 * there, so they cannot drift apart. A change of state emits toggled(), which the constructor
 * links to an accessibility event. Clicks and accessible actions both end in the button's normal
 * click path.
 */
#include "KivoDesign/KivoCheckbox.h"

#include "KivoDesign/KivoDesignBundle.h"
#include "KivoDesign/KivoPaint.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kivo {

KivoCheckboxAppearance KivoCheckboxAppearance::make(bool on)
{
    KivoCheckboxAppearance look;
    // When on, fill and border share the accent token, so the border merges into the fill; when
    // off, the darker-edged look comes from two different tokens.
    look.fillColor = on ? &PlissaChrome::accent() : &PlissaChrome::hairline();
    look.borderColor = on ? &PlissaChrome::accent() : &PlissaChrome::inkTertiary();
    look.showsCheckMark = on;
    return look;
}

namespace {

// Describes one check box to assistive tools. It stores nothing itself and asks the widget on each
// query, so its answers follow the current state.
class CheckboxAccessible : public QAccessibleWidget {
public:
    explicit CheckboxAccessible(KivoCheckbox* box)
        : QAccessibleWidget(box, QAccessible::CheckBox)
    {
    }

    // The cast holds because the factory below creates this object for a KivoCheckbox and nothing
    // else.
    KivoCheckbox* box() const { return static_cast<KivoCheckbox*>(widget()); }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return box()->text();
        if (kind == QAccessible::Value)
            return box()->accessibilityValue();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        auto state = QAccessibleWidget::state();
        state.checkable = true;
        // The checked bit is read at the moment of the query; the change event sent by the
        // constructor's handler carries no new value.
        state.checked = box()->isChecked();
        return state;
    }

    QStringList actionNames() const override { return { toggleAction(), setFocusAction() }; }

    void doAction(const QString& name) override
    {
        // Press is accepted too, though actionNames() lists toggle alone. click() emits the same
        // signals as a user's click and does nothing while the box is disabled.
        if (name == toggleAction() || name == pressAction())
            box()->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

// Qt offers objects of other classes here as well; returning null lets it go on to other
// factories.
QAccessibleInterface* checkboxAccessibleFactory(const QString&, QObject* object)
{
    if (auto* box = qobject_cast<KivoCheckbox*>(object))
        return new CheckboxAccessible(box);
    return nullptr;
}

QFont labelFont()
{
    return KivoPaint::systemFont(KivoCheckboxAppearance::labelFontSize, QFont::Normal);
}

}

KivoCheckbox::KivoCheckbox(const QString& label, QWidget* parent)
    : QAbstractButton(parent)
{
    // The static's initialiser runs once per process, so the factory is registered with the first
    // check box and not again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(checkboxAccessibleFactory);
        return true;
    }();
    (void)installed;
    setCheckable(true);
    setText(label);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(this, &QAbstractButton::toggled, this, [this] {
        if (QAccessible::isActive()) {
            QAccessible::State changed;
            // In this event the bit marks which state changed, not its new value, so it is true
            // for switching off as well.
            changed.checked = true;
            QAccessibleStateChangeEvent event(this, changed);
            QAccessible::updateAccessibility(&event);
        }
    });
}

QString KivoCheckbox::accessibilityValue() const
{
    return QString::fromStdString(KivoDesignBundle::text(isChecked() ? "On" : "Off"));
}

QSize KivoCheckbox::sizeHint() const
{
    QFontMetricsF metrics(labelFont());
    // The label's advance is added to the box and gap, 15 + 7. The extra 1 below makes up for
    // painting that starts at 0.5: an advance of 50.8 gives 72.8, rounded to 73, then 74, which
    // leaves the label 51.5. Without it the label would get 50.5 and be too narrow.
    double width = KivoCheckboxAppearance::boxSize + KivoCheckboxAppearance::spacing + metrics.horizontalAdvance(text());
    double height = std::max(KivoCheckboxAppearance::minimumHeight, std::ceil(metrics.height()));
    return { static_cast<int>(std::ceil(width)) + 1, static_cast<int>(height) };
}

bool KivoCheckbox::hitButton(const QPoint& position) const
{
    // The whole row takes clicks, the gap between box and label too.
    return rect().contains(position);
}

void KivoCheckbox::paintEvent(QPaintEvent*)
{
    auto look = KivoCheckboxAppearance::make(isChecked());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The check image has a whole number of pixels and may be scaled slightly to fit its
    // rectangle, so smooth scaling is wanted.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const double box = KivoCheckboxAppearance::boxSize;
    QRectF boxRect(0.5, (height() - box) / 2, box, box);
    KivoPaint::fillWithInnerBorder(painter, boxRect, KivoCheckboxAppearance::boxCornerRadius, look.fillColor->color(),
        look.borderColor->color());
    if (look.showsCheckMark) {
        // The check spans two thirds of its picture; size the picture so the
        // check itself is 11 points wide, with heavy strokes.
        const double picture = KivoCheckboxAppearance::checkMarkSize * 24 / 16;
        // The picture is 11 * 24 / 16 = 16.5 points. It is rendered in device pixels to stay
        // sharp: 33 pixels at a ratio of 2, and 17 at a ratio of 1, drawn into 16.5.
        const double ratio = devicePixelRatioF();
        QImage image = KivoPaint::weightedSymbolImage(PlissaIcon::selected, PlissaChrome::paper().color(),
            static_cast<int>(std::ceil(picture * ratio)), 3);
        if (!image.isNull())
            painter.drawImage(
                QRectF(boxRect.center().x() - picture / 2, boxRect.center().y() - picture / 2, picture, picture), image);
    }
    if (m_keyboardFocus && hasFocus())
        KivoPaint::drawFocusRing(painter, KivoPaint::roundedRect(boxRect, KivoCheckboxAppearance::boxCornerRadius));

    painter.setFont(labelFont());
    painter.setPen(PlissaChrome::ink().color());
    // The same 0.5 that shifts the box is added here: the box ends at 15.5 and the label starts at
    // 22.5, which keeps the gap at 7.
    QRectF labelRect(box + KivoCheckboxAppearance::spacing + 0.5, 0,
        width() - box - KivoCheckboxAppearance::spacing - 0.5, height());
    painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void KivoCheckbox::focusInEvent(QFocusEvent* event)
{
    // Remembered for paintEvent(), which draws the ring for focus reached by keyboard and not for
    // a mouse click.
    m_keyboardFocus = KivoPaint::isKeyboardFocusReason(event->reason());
    QAbstractButton::focusInEvent(event);
}

void KivoCheckbox::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

void KivoCheckbox::changeEvent(QEvent* event)
{
    if (KivoPaint::isAppearanceChange(event))
        update();
    QAbstractButton::changeEvent(event);
}

}
