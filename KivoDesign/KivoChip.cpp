/*
 * Draws a capsule-shaped button that shows a selected or unselected look and runs a callback when
 * clicked. A click does not alter the selection: the owner decides and calls setSelected(), which
 * updates both size and paint. Measuring, painting and the accessible state read the same
 * m_selected, and KivoChipAppearance::make turns it into weight and colours.
 */
#include "KivoDesign/KivoChip.h"

#include "KivoDesign/KivoPaint.h"
#include "Platform/MainThread.h"
#include "PlissaCore/PlissaChrome.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace kivo {

KivoChipAppearance KivoChipAppearance::make(bool selected)
{
    KivoChipAppearance look;
    look.fontWeight = selected ? QFont::DemiBold : QFont::Normal;
    look.textColor = selected ? &PlissaChrome::navy() : &PlissaChrome::inkSecondary();
    look.fillColor = selected ? &PlissaChrome::kivo() : &PlissaChrome::hairline();
    // Null means no border, so it must be tested before use, as paintEvent() does.
    look.borderColor = selected ? &PlissaChrome::navy() : nullptr;
    look.borderOpacity = selected ? 0.25 : 0;
    return look;
}

namespace {

// Presents the chip as a button that also carries a selected state, read from the widget at each
// query.
class ChipAccessible : public QAccessibleWidget {
public:
    explicit ChipAccessible(KivoChip* chip)
        : QAccessibleWidget(chip, QAccessible::Button)
    {
    }

    // The factory makes this object for a KivoChip alone, which is what the cast relies on.
    KivoChip* chip() const { return static_cast<KivoChip*>(widget()); }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return chip()->text();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        auto state = QAccessibleWidget::state();
        // A button role says nothing about selection, so both bits are needed: selectable tells
        // that the state exists, selected gives its value.
        state.selectable = true;
        state.selected = chip()->isSelected();
        return state;
    }

    QStringList actionNames() const override { return { pressAction(), setFocusAction() }; }

    void doAction(const QString& name) override
    {
        // click() takes the same route as a user's click, so the stored action runs through
        // clicked() and a disabled chip ignores it.
        if (name == pressAction())
            chip()->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* chipAccessibleFactory(const QString&, QObject* object)
{
    // Null for other objects lets Qt try the remaining factories.
    if (auto* chip = qobject_cast<KivoChip*>(object))
        return new ChipAccessible(chip);
    return nullptr;
}

}

// The action is moved into the chip and lives as long as it does, so whatever the action captures
// by reference must last that long too.
KivoChip::KivoChip(const QString& title, bool selected, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_selected(selected)
    , m_action(std::move(action))
{
    // Runs once per process, at the first chip, so later chips do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(chipAccessibleFactory);
        return true;
    }();
    (void)installed;
    setText(title);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(this, &QAbstractButton::clicked, this, [this] {
        MainThread::assertCurrent();
        // An empty std::function throws when called, so a chip made without an action has to be
        // skipped here.
        if (m_action)
            m_action();
    });
}

void KivoChip::setSelected(bool selected)
{
    // An unchanged value ends here, which spares the layout and repaint when an owner sets the
    // selection on all its chips.
    if (m_selected == selected)
        return;
    // Stored before updateGeometry(), because sizeHint() reads it to choose the font weight.
    m_selected = selected;
    // The selected title is set heavier, so the chip may grow.
    updateGeometry();
    update();
}

QSize KivoChip::sizeHint() const
{
    auto look = KivoChipAppearance::make(m_selected);
    // Measured in the weight of the current state; with the normal weight a selected title could
    // be wider than its chip.
    QFontMetricsF metrics(KivoPaint::systemFont(KivoChipAppearance::fontSize, look.fontWeight));
    double width = metrics.horizontalAdvance(text()) + 2 * KivoChipAppearance::horizontalPadding;
    // The line height is rounded up before the padding is added, so a height of 16.2 counts as 17
    // plus the padding above and below.
    double height = std::ceil(metrics.height()) + 2 * KivoChipAppearance::verticalPadding;
    return { static_cast<int>(std::ceil(width)), static_cast<int>(height) };
}

void KivoChip::paintEvent(QPaintEvent*)
{
    auto look = KivoChipAppearance::make(m_selected);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF frame = rect();
    // Half the height makes the ends full half circles: a chip 30 high gets a radius of 15. The
    // focus ring follows the same frame as a capsule.
    double radius = frame.height() / 2;
    // fillWithInnerBorder() is given a border colour in either state, so an unselected chip passes
    // a transparent one.
    QColor border = look.borderColor ? KivoPaint::withOpacity(look.borderColor->color(), look.borderOpacity)
                                     : QColor(Qt::transparent);
    KivoPaint::fillWithInnerBorder(painter, frame, radius, look.fillColor->color(), border);
    if (m_keyboardFocus && hasFocus())
        KivoPaint::drawFocusRing(painter, KivoPaint::capsule(frame));
    painter.setFont(KivoPaint::systemFont(KivoChipAppearance::fontSize, look.fontWeight));
    painter.setPen(look.textColor->color());
    // Takes off the same paddings that sizeHint() added, which leaves the title the room it was
    // measured for.
    painter.drawText(frame.adjusted(KivoChipAppearance::horizontalPadding, KivoChipAppearance::verticalPadding,
                         -KivoChipAppearance::horizontalPadding, -KivoChipAppearance::verticalPadding),
        Qt::AlignCenter | Qt::TextSingleLine, text());
}

void KivoChip::focusInEvent(QFocusEvent* event)
{
    // Kept because the reason is known only during this event, while the ring is drawn in later
    // paints.
    m_keyboardFocus = KivoPaint::isKeyboardFocusReason(event->reason());
    QAbstractButton::focusInEvent(event);
}

void KivoChip::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

void KivoChip::changeEvent(QEvent* event)
{
    // Colours are resolved from their tokens during painting, so a repaint is enough to show the
    // new appearance.
    if (KivoPaint::isAppearanceChange(event))
        update();
    QAbstractButton::changeEvent(event);
}

}
