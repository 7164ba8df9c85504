/*
 * Presents one canvas object to Qt's accessibility layer. update() compares the new source and
 * state with the last ones, stores what differs and sends an event for it through the owner;
 * text(), state() and rect() then answer from the stored values. A press travels from doAction to
 * accessibilityPerformPress, which changes the editor model. The canvas pointer clears itself when
 * the widget dies, but the owner is a raw pointer that must outlive every call that uses it.
 */
#include "KivoVeskApp/Canvas/VeskCanvasObjectElement.h"

#include "KivoVesk/VeskGeometry.h"
#include "KivoVeskApp/Canvas/VeskCanvasAccessibility.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/EditorModel/VeskToolKind.h"
#include "Platform/Localization.h"

#include <QtGui/QWindow>

namespace kivo {

namespace {

QString objectElementWord(const char* english)
{
    return QString::fromStdString(localized("KivoVeskApp", english));
}

// The variant has two alternatives, so once it is not an image the std::get cannot throw.
VeskRect boundsOf(const VeskCanvasObjectSource& source)
{
    if (auto* image = std::get_if<VeskCanvasObjectSource::Image>(&source.value))
        return image->frame;
    return VeskGeometry::bounds(std::get<VeskCanvasObjectSource::AnnotationObject>(source.value).annotation);
}

}

VeskCanvasObjectElement::VeskCanvasObjectElement(QUuid id, QWidget* canvas, VeskCanvasAccessibility* owner)
    : m_id(id)
    , m_canvas(canvas)
    , m_owner(owner)
{
}

VeskCanvasObjectElement::~VeskCanvasObjectElement() = default;

QString VeskCanvasObjectElement::labelFor(const VeskCanvasObjectSource& source)
{
    if (auto* image = std::get_if<VeskCanvasObjectSource::Image>(&source.value))
        return image->root ? objectElementWord("Screenshot background") : objectElementWord("Image");
    const auto& object = std::get<VeskCanvasObjectSource::AnnotationObject>(source.value);
    const AnnotationKind& kind = object.annotation.kind;
    // Counters, emoji and texts are read out with their content; any other kind gets the title of
    // its tool. A counter without a number reads as 0.
    if (kind.is<AnnotationKind::Counter>())
        return objectElementWord("Number") + u' ' + QString::number(object.number.value_or(0));
    if (auto* emoji = kind.as<AnnotationKind::Emoji>())
        return objectElementWord("Emoji") + u' ' + emoji->emoji;
    if (auto* text = kind.as<AnnotationKind::Text>())
        return objectElementWord("Text") + QStringLiteral(": ") + text->content.text;
    return QString::fromStdString(title(toolKind(object.annotation)));
}

void VeskCanvasObjectElement::update(const VeskCanvasObjectSource& source, const VeskCanvasObjectState& state)
{
    // The label is compared separately from the source, because an object can change without being
    // renamed: moving an image alters its frame and bounds but sends no name event.
    if (!m_source || *m_source != source) {
        m_documentBounds = boundsOf(source);
        QString label = labelFor(source);
        if (!m_label || *m_label != label) {
            setAccessibilityLabel(label);
            m_label = label;
        }
        m_source = source;
    }

    // On the first update there is nothing to compare with, so all three flags are announced, even
    // those that are false.
    const bool known = m_state.has_value();
    if (!known || m_state->selected != state.selected)
        setAccessibilityFlag(m_accessibilitySelected, state.selected, [](QAccessible::State& s) { s.selected = true; });
    if (!known || m_state->focused != state.focused)
        setAccessibilityFlag(m_accessibilityFocused, state.focused, [](QAccessible::State& s) { s.focused = true; });
    if (!known || m_state->hidden != state.hidden)
        setAccessibilityFlag(m_accessibilityHidden, state.hidden, [](QAccessible::State& s) { s.invisible = true; });
    m_state = state;
}

void VeskCanvasObjectElement::setAccessibilityLabel(const QString& label)
{
    // Stored before the event goes out, since a listener may ask for text() while handling it.
    m_accessibilityLabel = label;
    QAccessibleEvent event(this, QAccessible::NameChanged);
    m_owner->notify(event);
}

void VeskCanvasObjectElement::setAccessibilityFlag(bool& flag, bool value, void (*mark)(QAccessible::State&))
{
    // Set first for the same reason: the event only says which flag changed, and the new value has
    // to be read from state().
    flag = value;
    // A state-change event needs the changed flag set in a State value; the
    // flags are bit-fields, so each is named by a small function.
    QAccessible::State changed;
    mark(changed);
    QAccessibleStateChangeEvent event(this, changed);
    m_owner->notify(event);
}

QRect VeskCanvasObjectElement::accessibilityFrame() const
{
    QWidget* canvas = m_canvas.data();
    if (!canvas)
        return {};
    QRectF local = m_owner->viewRect(m_documentBounds);
    QPointF topLeft = canvas->mapToGlobal(local.topLeft());
    // Rounded outward to whole pixels, so edges at 10.2 and 20.7 become 10 and 21 and the object
    // stays fully covered.
    return QRectF(topLeft, local.size()).toAlignedRect();
}

bool VeskCanvasObjectElement::accessibilityPerformPress()
{
    QWidget* canvas = m_canvas.data();
    if (!canvas)
        return false;
    VeskEditorModel& model = m_owner->model();
    if (model.cropSession())
        return false;
    model.finishPendingEdits();
    // Comes before setFocus, which can run the canvas's focusInEvent and so an accessibility
    // refresh; that refresh should find the new selection in place.
    model.setSelection({ m_id });
    canvas->setFocus(Qt::OtherFocusReason);
    model.confirmSelection();
    return true;
}

bool VeskCanvasObjectElement::isValid() const
{
    return !m_canvas.isNull();
}

QWindow* VeskCanvasObjectElement::window() const
{
    QWidget* canvas = m_canvas.data();
    // The handle belongs to the top-level widget and is null until that widget has a native
    // window.
    return canvas ? canvas->window()->windowHandle() : nullptr;
}

QAccessibleInterface* VeskCanvasObjectElement::parent() const
{
    QWidget* canvas = m_canvas.data();
    return canvas ? QAccessible::queryAccessibleInterface(canvas) : nullptr;
}

QString VeskCanvasObjectElement::text(QAccessible::Text type) const
{
    return type == QAccessible::Name ? m_accessibilityLabel : QString();
}

QAccessible::State VeskCanvasObjectElement::state() const
{
    QAccessible::State state;
    state.selectable = true;
    state.focusable = true;
    state.selected = m_accessibilitySelected;
    state.focused = m_accessibilityFocused;
    state.invisible = m_accessibilityHidden;
    state.disabled = false;
    return state;
}

void* VeskCanvasObjectElement::interface_cast(QAccessible::InterfaceType type)
{
    // The cast to the base class matters: the caller gets a bare void pointer, and with two base
    // classes the action part need not lie at the same address as `this`.
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

QStringList VeskCanvasObjectElement::actionNames() const
{
    return { QAccessibleActionInterface::pressAction() };
}

void VeskCanvasObjectElement::doAction(const QString& actionName)
{
    // Other action names are ignored, and a refused press is not reported, as the interface
    // returns nothing.
    if (actionName == QAccessibleActionInterface::pressAction())
        accessibilityPerformPress();
}

}
