/*
 * Draws a row of titled buttons with the selected ones filled, and turns a click into a call on
 * the subclass that holds the choices. Nothing here stores the selection: each button asks the row
 * through a callback when it paints or when accessibility queries its state, so a changed
 * selection shows once refresh has run. Mouse, Space and the accessible press action meet in the
 * button's clicked signal, which passes the segment's index to selectSegment.
 */
#include "KivoDesign/KivoSegmented.h"

#include "KivoDesign/KivoPaint.h"
#include "Platform/MainThread.h"
#include "PlissaCore/PlissaChrome.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>
#include <functional>

namespace kivo {

// Hands out pointers to colour tokens rather than resolved colours, so color() is read at each
// paint. An unselected segment has no fill, which lets the row's hairline background show through.
KivoSegmentAppearance KivoSegmentAppearance::make(bool selected)
{
    KivoSegmentAppearance look;
    look.fontWeight = selected ? QFont::Medium : QFont::Normal;
    look.textColor = selected ? &PlissaChrome::navy() : &PlissaChrome::inkSecondary();
    look.fillColor = selected ? &PlissaChrome::kivo() : nullptr;
    return look;
}

namespace {

// One segment: a plain button that paints its title on its own fill and
// asks the row whether it is selected.
class SegmentButton : public QAbstractButton {
public:
    SegmentButton(const QString& title, std::function<bool()> isSelected, QWidget* parent)
        : QAbstractButton(parent)
        , m_isSelected(std::move(isSelected))
    {
        setText(title);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(static_cast<int>(KivoSegmentAppearance::height));
        setAttribute(Qt::WA_TranslucentBackground);
        setAccessibleName(title);
    }

    bool selected() const { return m_isSelected(); }

    QSize sizeHint() const override
    {
        // The title's width in its wider (selected) weight, so a selection
        // change never reflows the row, with room on either side.
        QFontMetricsF metrics(KivoPaint::systemFont(KivoSegmentAppearance::fontSize, QFont::Medium));
        // Rounding up keeps a fractional width from cutting the title: 50.2 becomes 51, and with
        // the 20 points of room the hint is 71.
        return { static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 20,
            static_cast<int>(KivoSegmentAppearance::height) };
    }
    // Same as the hint, so the layout does not squeeze a segment below the width of its title.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        auto look = KivoSegmentAppearance::make(selected());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QRectF frame = rect();
        QPainterPath shape = KivoPaint::roundedRect(frame, KivoSegmentAppearance::cornerRadius);
        if (look.fillColor)
            painter.fillPath(shape, look.fillColor->color());
        // Drawn before the title, so the text stays on top of the ring. The flag remembers why
        // focus arrived, because hasFocus alone cannot tell a click from a key.
        if (m_keyboardFocus && hasFocus())
            KivoPaint::drawFocusRing(painter, shape);
        painter.setFont(KivoPaint::systemFont(KivoSegmentAppearance::fontSize, look.fontWeight));
        painter.setPen(look.textColor->color());
        painter.drawText(frame.adjusted(4, 0, -4, 0), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

    void focusInEvent(QFocusEvent* event) override
    {
        m_keyboardFocus = KivoPaint::isKeyboardFocusReason(event->reason());
        QAbstractButton::focusInEvent(event);
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        m_keyboardFocus = false;
        QAbstractButton::focusOutEvent(event);
    }

private:
    std::function<bool()> m_isSelected;
    bool m_keyboardFocus = false;
};

class SegmentAccessible : public QAccessibleWidget {
public:
    explicit SegmentAccessible(SegmentButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    SegmentButton* button() const { return static_cast<SegmentButton*>(widget()); }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return button()->text();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        auto state = QAccessibleWidget::state();
        state.selectable = true;
        // Asked afresh on each query through the same callback that painting uses, so the spoken
        // and the drawn selection agree.
        state.selected = button()->selected();
        return state;
    }

    QStringList actionNames() const override { return { pressAction(), setFocusAction() }; }

    void doAction(const QString& name) override
    {
        // Going through click() emits clicked, so an assistive press writes the value by the same
        // path as the pointer.
        if (name == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* segmentAccessibleFactory(const QString&, QObject* object)
{
    // SegmentButton has no Q_OBJECT macro, so qobject_cast cannot identify it and the C++ cast is
    // needed. Returning null for other objects leaves them to Qt's other factories.
    if (auto* button = dynamic_cast<SegmentButton*>(object))
        return new SegmentAccessible(button);
    return nullptr;
}

}

KivoSegmentedBase::KivoSegmentedBase(const std::vector<QString>& titles, QWidget* parent)
    : QWidget(parent)
{
    // A function-local static runs its initialiser once, so the factory is registered a single
    // time however many rows are built.
    static const bool installed = [] {
        QAccessible::installFactory(segmentAccessibleFactory);
        return true;
    }();
    (void)installed;

    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    int padding = static_cast<int>(KivoSegmentedMetrics::padding);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(static_cast<int>(KivoSegmentedMetrics::spacing));
    for (int index = 0; index < static_cast<int>(titles.size()); ++index) {
        // The callback reaches a pure virtual method, so it must not be called until the subclass
        // is constructed; here it is only stored. The captured index must keep matching the order
        // of the subclass's choices.
        auto* button = new SegmentButton(titles[index], [this, index] { return isSegmentSelected(index); }, this);
        connect(button, &QAbstractButton::clicked, this, [this, index] {
            MainThread::assertCurrent();
            selectSegment(index);
        });
        row->addWidget(button, 1, Qt::AlignVCenter);
        // The list does not own the buttons; they are children of this widget and are deleted with
        // it.
        m_segments.push_back(button);
    }
    // With no choices only the padding is left to draw.
    double content = titles.empty() ? 0 : KivoSegmentAppearance::height;
    // With segments the row is 24 + 2 * 2 = 28 points high, without any it is 4.
    setFixedHeight(static_cast<int>(content + 2 * KivoSegmentedMetrics::padding));
}

// Visits every segment, not just the clicked one, because the old selection must go dark and
// repeated values light up together.
void KivoSegmentedBase::refresh()
{
    for (auto* segment : m_segments) {
        segment->update();
        if (QAccessible::isActive()) {
            QAccessible::State changed;
            // In this event a set flag means that the state changed, not that the segment is now
            // selected; the new value is read from the accessible's state().
            changed.selected = true;
            QAccessibleStateChangeEvent event(segment, changed);
            QAccessible::updateAccessibility(&event);
        }
    }
}

void KivoSegmentedBase::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(KivoPaint::roundedRect(rect(), KivoSegmentedMetrics::cornerRadius),
        PlissaChrome::hairline().color());
}

void KivoSegmentedBase::changeEvent(QEvent* event)
{
    if (KivoPaint::isAppearanceChange(event)) {
        update();
        refresh();
    }
    QWidget::changeEvent(event);
}

}
