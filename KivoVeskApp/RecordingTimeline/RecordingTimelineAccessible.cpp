/*
 * Exposes the timeline widget to Qt's accessibility framework as a group with one child per
 * timeline element. Once install() has registered the factory, Qt obtains the group through it,
 * and the group creates children on demand. A child stores just its parent and an index, and looks
 * its element up again for each question, so answers follow the current edit. Child objects are
 * kept when the list shrinks; one whose index is past the end reports itself invalid and invisible
 * until the list grows again.
 */
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineAccessible.h"

#include "KivoVeskApp/RecordingTimeline/RecordingTimeline.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineAccessibility.h"

namespace kivo {

namespace {

// One child: element `index` of the timeline as it is when asked.
class RecordingTimelineAccessibleChild : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RecordingTimelineAccessibleChild(const RecordingTimelineAccessible* parent, int index)
        : m_parent(parent)
        , m_index(index)
    {
    }

    // Rebuilds the whole list and takes one entry from it. The result is empty when the index is
    // past the end, for example for child 6 after the list has shrunk to five elements, so callers
    // must check it.
    std::optional<RecordingTimelineAccessibleElement> element() const
    {
        auto elements = m_parent->elements();
        if (m_index >= static_cast<int>(elements.size()))
            return std::nullopt;
        return std::move(elements[static_cast<std::size_t>(m_index)]);
    }

    bool isValid() const override { return m_parent->isValid() && element().has_value(); }
    // A child is no QObject of its own; it is reached through its parent and the id it was
    // registered with.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_parent->window(); }
    // The interface asks for a non-const pointer, while children are created from a const method
    // of the parent and so hold a const one.
    QAccessibleInterface* parent() const override { return const_cast<RecordingTimelineAccessible*>(m_parent); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override { }

    QString text(QAccessible::Text kind) const override
    {
        const auto found = element();
        if (!found)
            return {};
        switch (kind) {
        case QAccessible::Name:
            return found->label;
        case QAccessible::Value:
            return found->value;
        case QAccessible::Help:
            return found->help;
        default:
            return {};
        }
    }

    QRect rect() const override
    {
        const auto found = element();
        RecordingTimeline* timeline = m_parent->timeline();
        if (!found || !timeline)
            return {};
        // The element's rectangle is in widget coordinates but Qt expects screen coordinates.
        // Position and size are rounded to whole pixels separately.
        return QRect(timeline->mapToGlobal(found->rect.topLeft().toPoint()), found->rect.size().toSize());
    }

    QAccessible::Role role() const override
    {
        const auto found = element();
        if (!found)
            return QAccessible::NoRole;
        switch (found->kind) {
        case RecordingTimelineAccessibleElement::Kind::adjustable:
            return QAccessible::Slider;
        case RecordingTimelineAccessibleElement::Kind::button:
            return QAccessible::Button;
        case RecordingTimelineAccessibleElement::Kind::staticText:
            break;
        }
        return QAccessible::StaticText;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const auto found = element();
        // A child without an element stays registered, so it is marked invisible here.
        state.invisible = !found;
        if (found && found->kind == RecordingTimelineAccessibleElement::Kind::button) {
            state.selectable = true;
            state.selected = found->selected;
        }
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast must come before the conversion to void*: with two base classes the action part
        // lies at another address than the object itself.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        const auto found = element();
        if (!found)
            return {};
        // The callbacks that are set decide the actions: press for buttons, increase and decrease
        // for adjustable elements, none for static text.
        if (found->press)
            return { pressAction() };
        if (found->increment)
            return { increaseAction(), decreaseAction() };
        return {};
    }

    void doAction(const QString& name) override
    {
        // The element is a local copy, so its callback stays alive while it runs, even if it
        // changes the edit the list was built from.
        const auto found = element();
        if (!found)
            return;
        if (name == pressAction() && found->press)
            found->press();
        else if (name == increaseAction() && found->increment)
            found->increment();
        else if (name == decreaseAction() && found->decrement)
            found->decrement();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    const RecordingTimelineAccessible* m_parent;
    int m_index;
};

QAccessibleInterface* recordingTimelineAccessibleFactory(const QString&, QObject* object)
{
    // A null result for other objects lets Qt go on to its other factories.
    if (auto* timeline = qobject_cast<RecordingTimeline*>(object))
        return new RecordingTimelineAccessible(timeline);
    return nullptr;
}

}

RecordingTimelineAccessible::RecordingTimelineAccessible(RecordingTimeline* timeline)
    : QAccessibleWidget(timeline, QAccessible::Grouping)
{
}

RecordingTimelineAccessible::~RecordingTimelineAccessible()
{
    // The children were registered with Qt, so they are deleted through its cache by id; a plain
    // delete would leave a dangling entry there.
    for (QAccessibleInterface* child : m_children)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(child));
}

void RecordingTimelineAccessible::install()
{
    // The initialiser of a static local runs once, so repeated calls do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(recordingTimelineAccessibleFactory);
        return true;
    }();
    (void)installed;
}

RecordingTimeline* RecordingTimelineAccessible::timeline() const
{
    // Null once the widget has been destroyed; elements() then returns an empty list, and the
    // child count drops to zero.
    return qobject_cast<RecordingTimeline*>(object());
}

std::vector<RecordingTimelineAccessibleElement> RecordingTimelineAccessible::elements() const
{
    RecordingTimeline* owner = timeline();
    return owner ? owner->accessibleElements() : std::vector<RecordingTimelineAccessibleElement>();
}

int RecordingTimelineAccessible::childCount() const
{
    return static_cast<int>(elements().size());
}

QAccessibleInterface* RecordingTimelineAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // Fills the gap up to the index so that a child's place in the vector equals its own index.
    // With two children kept, a request for index 4 creates 2, 3 and 4. Later requests return the
    // same objects, which keeps their ids stable.
    while (static_cast<int>(m_children.size()) <= index) {
        auto* child = new RecordingTimelineAccessibleChild(this, static_cast<int>(m_children.size()));
        QAccessible::registerAccessibleInterface(child);
        m_children.push_back(child);
    }
    return m_children[static_cast<std::size_t>(index)];
}

int RecordingTimelineAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    for (std::size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i] == child)
            return static_cast<int>(i) < childCount() ? static_cast<int>(i) : -1;
    return -1;
}

QAccessibleInterface* RecordingTimelineAccessible::childAt(int x, int y) const
{
    // The front-most element under the point: the last in reading order.
    const int count = childCount();
    // The point is in screen coordinates, as are the rectangles the children return.
    for (int i = count - 1; i >= 0; --i)
        if (QAccessibleInterface* candidate = child(i); candidate->rect().contains(x, y))
            return candidate;
    return nullptr;
}

}
