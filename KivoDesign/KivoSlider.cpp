/*
 * Connects a slider widget to the interaction object that holds its value logic. Pointer, key and
 * accessibility input is translated into calls on that object, which writes the caller's value;
 * the widget then repaints and announces the result. Painting asks the same object for the
 * geometry at the current width, so the drawn thumb and the pointer arithmetic follow one set of
 * formulas. A drag that is cut short by hiding or destruction is closed through the interaction as
 * well.
 */
#include "KivoDesign/KivoSlider.h"

#include "KivoDesign/KivoPaint.h"
#include "Platform/MainThread.h"
#include "PlissaCore/PlissaChrome.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace kivo {

namespace {

// One accessibility element for the whole slider: "Quality", the value as a
// percent (or whole number) and the increment and decrement actions.
class KivoSliderAccessible : public QAccessibleWidget {
public:
    explicit KivoSliderAccessible(KivoSlider* slider)
        : QAccessibleWidget(slider, QAccessible::Slider)
    {
    }

    // The cast holds because the constructor accepts nothing but a KivoSlider.
    KivoSlider* slider() const { return static_cast<KivoSlider*>(widget()); }

    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            return QString::fromStdString(slider()->interaction().accessibilityLabel());
        case QAccessible::Value:
            return QString::fromStdString(slider()->interaction().accessibilityValue());
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    // Reports no children, so assistive tools treat the slider as a single element.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }

    QStringList actionNames() const override
    {
        return { increaseAction(), decreaseAction(), setFocusAction() };
    }

    void doAction(const QString& name) override
    {
        // Both actions take the slider's own stepping path, so they snap to the grid and announce
        // the change as the arrow keys do.
        if (name == increaseAction())
            slider()->accessibilityAdjust(+1);
        else if (name == decreaseAction())
            slider()->accessibilityAdjust(-1);
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* sliderAccessibleFactory(const QString&, QObject* object)
{
    if (auto* slider = qobject_cast<KivoSlider*>(object))
        return new KivoSliderAccessible(slider);
    return nullptr;
}

// Called from every constructor, yet the static initialiser registers the factory once.
void installAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(sliderAccessibleFactory);
        return true;
    }();
    (void)installed;
}

}

KivoSlider::KivoSlider(KivoBinding<double> value, double lo, double hi, std::optional<double> step,
    std::function<void(bool)> onEditingChanged, QWidget* parent)
    : QWidget(parent)
    , m_interaction(std::move(value), lo, hi, step, std::move(onEditingChanged))
{
    installAccessibleFactory();
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(KivoSliderGeometry::height));
    setAccessibleName(QString::fromStdString(m_interaction.accessibilityLabel()));
}

QSize KivoSlider::sizeHint() const
{
    return { 160, static_cast<int>(KivoSliderGeometry::height) };
}

QSize KivoSlider::minimumSizeHint() const
{
    // The 2 points beyond the thumb's 16 leave it a little travel: at this width of 18 the usable
    // length is 2.
    return { static_cast<int>(KivoSliderGeometry::thumbDiameter) + 2, static_cast<int>(KivoSliderGeometry::height) };
}

// Must follow each write to the value, since the interaction knows nothing of the widget. It reads
// the value back through the binding, so listeners get what the binding now holds, not the raw
// pointer position.
void KivoSlider::afterWrite()
{
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, value());
        QAccessible::updateAccessibility(&event);
    }
    Q_EMIT valueWritten(value());
}

void KivoSlider::accessibilityAdjust(int direction)
{
    MainThread::assertCurrent();
    // Any other direction is dropped before the write, so nothing is announced for it either.
    if (direction != 1 && direction != -1)
        return;
    m_interaction.nudge(direction);
    afterWrite();
}

void KivoSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At width 176 and fraction 0.25 the usable length is 160, the thumb spans 40 to 56 and the
    // fill ends at 48, under the thumb's centre.
    auto geometry = m_interaction.geometry(width());
    double midY = KivoSliderGeometry::height / 2;
    double trackTop = midY - KivoSliderGeometry::trackHeight / 2;

    painter.setPen(Qt::NoPen);
    painter.setBrush(PlissaChrome::hairline().color());
    painter.drawPath(KivoPaint::capsule({ 0, trackTop, geometry.width, KivoSliderGeometry::trackHeight }));
    painter.setBrush(PlissaChrome::accent().color());
    painter.drawPath(KivoPaint::capsule({ 0, trackTop, geometry.fillWidth, KivoSliderGeometry::trackHeight }));

    QRectF thumb(geometry.thumbLeft, midY - KivoSliderGeometry::thumbDiameter / 2, KivoSliderGeometry::thumbDiameter,
        KivoSliderGeometry::thumbDiameter);
    QPainterPath thumbShape;
    thumbShape.addEllipse(thumb);
    // The shadow comes before the thumb, whose surface fill then covers the part that falls inside
    // it.
    KivoPaint::drawShadow(painter, thumbShape, QColor(0, 0, 0, qRound(255 * 0.08)), 2, { 0, 1 });
    painter.setBrush(PlissaChrome::surface().color());
    painter.drawEllipse(thumb);
    painter.setPen(QPen(PlissaChrome::accent().color(), 1));
    painter.setBrush(Qt::NoBrush);
    // Moving the outline in by half its 1-point pen keeps the border within the thumb's 16 points.
    painter.drawEllipse(thumb.adjusted(0.5, 0.5, -0.5, -0.5));

    if (hasFocus() && (focusPolicy() & Qt::TabFocus)) {
        // Keyboard users need to see where the arrows go: the kit's faint focus ring around the thumb.
        painter.setPen(QPen(KivoPaint::withOpacity(PlissaChrome::focusRing().color(), 0.5), 2));
        // The 2-point pen centred 1.5 points out covers 0.5 to 2.5 points beyond the thumb,
        // leaving a thin gap to its border.
        painter.drawEllipse(thumb.adjusted(-1.5, -1.5, 1.5, 1.5));
    }
}

void KivoSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    MainThread::assertCurrent();
    // A press already moves the value to the pointer and starts the edit; no movement is needed.
    m_interaction.dragChanged(event->position().x(), width());
    afterWrite();
    event->accept();
}

void KivoSlider::mouseMoveEvent(QMouseEvent* event)
{
    // Move events carry no single causing button, so the held buttons are tested instead.
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    MainThread::assertCurrent();
    m_interaction.dragChanged(event->position().x(), width());
    afterWrite();
    event->accept();
}

void KivoSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    MainThread::assertCurrent();
    // Ending the drag writes no value, so this repaints without afterWrite and valueWritten is not
    // emitted.
    m_interaction.dragEnded();
    update();
    event->accept();
}

void KivoSlider::keyPressEvent(QKeyEvent* event)
{
    int direction = 0;
    if (event->key() == Qt::Key_Left)
        direction = -1;
    else if (event->key() == Qt::Key_Right)
        direction = +1;
    // Other keys go to the base class, which leaves them unaccepted so that a parent can handle
    // them.
    if (direction == 0)
        return QWidget::keyPressEvent(event);
    MainThread::assertCurrent();
    m_interaction.nudge(direction);
    afterWrite();
    event->accept();
}

// The body runs before the members are destroyed, so the editing callback can still be called
// here. Whatever that callback captured must therefore outlive the slider.
KivoSlider::~KivoSlider()
{
    // A child deleted with its window still up gets no hide event, and the
    // hide that a deleted window does get no longer reaches this class.
    m_interaction.disappeared();
}

void KivoSlider::hideEvent(QHideEvent* event)
{
    // Does nothing unless a drag is in progress, so ordinary hiding reports no edit.
    m_interaction.disappeared();
    QWidget::hideEvent(event);
}

void KivoSlider::changeEvent(QEvent* event)
{
    if (KivoPaint::isAppearanceChange(event))
        update();
    QWidget::changeEvent(event);
}

}
