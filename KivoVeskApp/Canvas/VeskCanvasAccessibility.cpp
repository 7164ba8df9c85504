/*
 * Mirrors the model's image layers and annotations as accessibility elements, kept per object id,
 * and reports changes to the accessibility bridge. A static table links each canvas widget to its
 * VeskCanvasAccessibility, and both the interface factory and the canvas interface find it there.
 * refreshAccessibility() updates the elements and rebuilds the child lists, from which the
 * interface serves its children directly. Events leave through notify(), so lists have to be
 * consistent before it is called.
 */
#include "KivoVeskApp/Canvas/VeskCanvasAccessibility.h"

#include "KivoVeskApp/Canvas/VeskCanvasObjectElement.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "Platform/Localization.h"

#include <QtWidgets/QAccessibleWidget>

#include <algorithm>
#include <cassert>

namespace kivo {

namespace {

// The constructor adds an entry and the destructor removes it, so a lookup never yields a
// destroyed object.
std::map<const QObject*, VeskCanvasAccessibility*>& registry()
{
    static std::map<const QObject*, VeskCanvasAccessibility*> canvases;
    return canvases;
}

// The canvas widget's own interface: a group whose first children are the
// object elements, followed by whatever child widgets the canvas holds (the
// in-place text view while a text is edited).
class CanvasAccessibleInterface final : public QAccessibleWidget {
public:
    explicit CanvasAccessibleInterface(QWidget* canvas) : QAccessibleWidget(canvas, QAccessible::Grouping) { }

    int childCount() const override { return elementCount() + QAccessibleWidget::childCount(); }

    // Elements come first, then child widgets. With 3 elements, indices 0 to 2 are elements and
    // index 3 is child widget 0.
    QAccessibleInterface* child(int index) const override
    {
        const int elements = elementCount();
        if (index < 0)
            return nullptr;
        // Needs no null check: an index below the element count means the count is above zero,
        // which requires a registered object.
        if (index < elements)
            return accessibility()->accessibilityObjects()[std::size_t(index)];
        return QAccessibleWidget::child(index - elements);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (VeskCanvasAccessibility* a = accessibility()) {
            const auto& objects = a->accessibilityObjects();
            auto found = std::find(objects.begin(), objects.end(), child);
            if (found != objects.end())
                return int(found - objects.begin());
        }
        // The reverse of child(): with 3 elements, child widget 0 reports 3. A negative result is
        // passed on unshifted, since adding the count would turn "not found" into a valid index.
        int index = QAccessibleWidget::indexOfChild(child);
        return index < 0 ? index : index + elementCount();
    }

    QAccessibleInterface* focusChild() const override
    {
        if (VeskCanvasAccessibility* a = accessibility()) {
            // With several focused elements the first in child order is returned, since focus can
            // name only one.
            for (VeskCanvasObjectElement* element : a->accessibilityObjects()) {
                if (element->state().focused)
                    return element;
            }
        }
        return QAccessibleWidget::focusChild();
    }

    // Topmost first, as the objects lie on the canvas.
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Child widgets (the in-place text view) lie above the objects. The
        // base class would walk child(), which lists the objects too.
        for (int i = QAccessibleWidget::childCount() - 1; i >= 0; --i) {
            QAccessibleInterface* widgetChild = QAccessibleWidget::child(i);
            if (widgetChild && !widgetChild->state().invisible && widgetChild->rect().contains(x, y))
                return widgetChild;
        }
        // The list runs bottom to top, so walking it backwards makes the first hit the topmost
        // object. A point over no child gives null.
        if (VeskCanvasAccessibility* a = accessibility()) {
            const auto& objects = a->accessibilityObjects();
            for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
                if (!(*it)->state().invisible && (*it)->rect().contains(x, y))
                    return *it;
            }
        }
        return nullptr;
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name)
            return VeskCanvasAccessibility::canvasLabel();
        return QAccessibleWidget::text(type);
    }

private:
    // Looked up on each call instead of stored: the interface may outlive the
    // VeskCanvasAccessibility, and then it simply has no elements.
    VeskCanvasAccessibility* accessibility() const { return VeskCanvasAccessibility::forCanvas(object()); }
    int elementCount() const
    {
        VeskCanvasAccessibility* a = accessibility();
        return a ? int(a->accessibilityObjects().size()) : 0;
    }
};

QAccessibleInterface* canvasInterfaceFactory(const QString&, QObject* object)
{
    // Null lets Qt try its other factories, so ordinary widgets keep their usual interfaces. A
    // canvas has to be registered before its interface is first requested, or it gets an ordinary
    // one too.
    if (!object || !object->isWidgetType() || !VeskCanvasAccessibility::forCanvas(object))
        return nullptr;
    return new CanvasAccessibleInterface(static_cast<QWidget*>(object));
}

void installFactoryOnce()
{
    // The static initialiser runs once, however many canvases are made.
    static const bool installed = [] {
        QAccessible::installFactory(canvasInterfaceFactory);
        return true;
    }();
    (void)installed;
}

}

void VeskCanvasAccessibility::notify(QAccessibleEvent& event) const
{
    // The observer runs before the bridge, while the event's element still exists.
    if (m_eventObserver)
        m_eventObserver(event.type(), event.accessibleInterface());
    QAccessible::updateAccessibility(&event);
}

VeskCanvasAccessibility::VeskCanvasAccessibility(QWidget& canvas, VeskEditorModel& model,
    ViewRectFromDocument viewRectFromDocument)
    : m_canvas(&canvas)
    , m_canvasKey(&canvas)
    , m_model(&model)
    , m_viewRectFromDocument(std::move(viewRectFromDocument))
{
    installFactoryOnce();
    registry()[m_canvasKey] = this;
}

VeskCanvasAccessibility::~VeskCanvasAccessibility()
{
    // Uses the plain address because `m_canvas` reads null once the widget is destroyed, and the
    // entry must still be found.
    registry().erase(m_canvasKey);
    m_objects.clear();
    m_selectedChildren.clear();
    // The map is emptied before the first deletion, so nothing reached from here can find a
    // half-deleted element. No destroyed events are sent on this path.
    auto elements = std::move(m_byID);
    for (auto& [id, element] : elements)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
}

VeskCanvasAccessibility* VeskCanvasAccessibility::forCanvas(const QObject* canvas)
{
    auto found = registry().find(canvas);
    return found == registry().end() ? nullptr : found->second;
}

QString VeskCanvasAccessibility::canvasLabel()
{
    return QString::fromStdString(localized("KivoVeskApp", "Screenshot canvas"));
}

// Returns the element for an id, making it on first use, so an object keeps the same element for
// as long as its id stays in the document.
VeskCanvasObjectElement* VeskCanvasAccessibility::element(const QUuid& id)
{
    auto found = m_byID.find(id);
    if (found != m_byID.end())
        return found->second;
    auto* made = new VeskCanvasObjectElement(id, m_canvas.data(), this);
    // The bridge's cache owns the element from here; we delete it through the
    // cache when its object goes.
    QAccessible::registerAccessibleInterface(made);
    m_byID.emplace(id, made);
    return made;
}

void VeskCanvasAccessibility::dropElement(VeskCanvasObjectElement* element)
{
    // Sent before the deletion, because the event refers to the live element. The caller has
    // already taken it out of the lists.
    QAccessibleEvent destroyed(element, QAccessible::ObjectDestroyed);
    notify(destroyed);
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
}

// Updates the elements first, then compares ids and selection with the previous refresh to decide
// which events to send.
void VeskCanvasAccessibility::refreshAccessibility()
{
    QWidget* canvas = m_canvas.data();
    const VeskEditorModel& model = *m_model;
    const VeskDocument& document = model.document();
    const std::set<QUuid>& selection = model.selection();

    std::vector<QUuid> order;
    order.reserve(document.layers.size() + document.annotations.size());
    const bool canvasFocused = canvas && canvas->window()->focusWidget() == canvas;
    const bool hidden = model.cropSession().has_value();
    std::vector<VeskCanvasObjectElement*> created;

    auto visit = [&](const QUuid& id, const VeskCanvasObjectSource& source) {
        order.push_back(id);
        // Asked before element(), which adds the id to the map and would make each object look
        // old.
        const bool isNew = !m_byID.contains(id);
        VeskCanvasObjectElement* e = element(id);
        if (isNew)
            created.push_back(e);
        const bool selected = selection.contains(id);
        // Runs on each refresh, ahead of the early return below, so a changed label, frame or flag
        // is passed on even when ids and selection stay the same.
        e->update(source, VeskCanvasObjectState { selected, canvasFocused && selected, hidden });
    };

    for (const ImageLayer& layer : document.layers)
        visit(layer.id, VeskCanvasObjectSource::image(layer.frame, layer.id == model.rootLayerID()));
    // Counts counters alone: for text, counter, arrow, counter the numbers are 1 and 2. Removing
    // the first renumbers the second on the next refresh.
    int counters = 0;
    for (const Annotation& annotation : document.annotations) {
        std::optional<int> number;
        if (annotation.kind.is<AnnotationKind::Counter>())
            number = ++counters;
        visit(annotation.id, VeskCanvasObjectSource::annotation(annotation, number));
    }

    if (order != m_order) {
        const std::set<QUuid> present(order.begin(), order.end());
        std::vector<VeskCanvasObjectElement*> gone;
        // Walks the old order to find ids that left the document, so `m_order` may be replaced
        // only after this loop.
        for (const QUuid& id : m_order) {
            if (present.contains(id))
                continue;
            auto found = m_byID.find(id);
            if (found == m_byID.end())
                continue;
            gone.push_back(found->second);
            m_byID.erase(found);
        }
        m_order = std::move(order);
        m_objects.clear();
        for (const QUuid& id : m_order)
            m_objects.push_back(m_byID.at(id));
        // The selected children may still name a dropped element; clear them
        // before it is deleted.
        m_selectedChildren.erase(std::remove_if(m_selectedChildren.begin(), m_selectedChildren.end(),
                                     [&](VeskCanvasObjectElement* e) {
                                         return std::find(gone.begin(), gone.end(), e) != gone.end();
                                     }),
            m_selectedChildren.end());
        // Dropped only after the map and both lists have let go of them, because the event sent
        // first may lead a tool to query the canvas.
        for (VeskCanvasObjectElement* e : gone)
            dropElement(e);
        if (canvas) {
            // Announced after `m_objects` is rebuilt, so a tool that reacts by asking for the
            // children finds the new ones.
            for (VeskCanvasObjectElement* e : created) {
                QAccessibleEvent made(e, QAccessible::ObjectCreated);
                notify(made);
            }
            QAccessibleEvent reorder(canvas, QAccessible::ObjectReorder);
            notify(reorder);
        }
    } else if (m_selection == selection) {
        // Same ids and same selection: the updates above were all there was to do.
        return;
    }

    m_selection = selection;
    // Rebuilt in child order even if the selection is unchanged, since a new order of ids also
    // changes the order of the selected children.
    m_selectedChildren.clear();
    for (VeskCanvasObjectElement* e : m_objects) {
        if (selection.contains(e->id()))
            m_selectedChildren.push_back(e);
    }
    if (canvas) {
        QAccessibleEvent within(canvas, QAccessible::SelectionWithin);
        notify(within);
    }
}

void VeskCanvasAccessibility::announceSelectedObject()
{
    // Relies on the lists from the last refresh, so refreshAccessibility() has to run after a
    // selection change, or the old selection is announced. With a layer and an annotation
    // selected, the layer comes first in child order and is the one announced.
    for (VeskCanvasObjectElement* e : m_objects) {
        if (m_selection.contains(e->id())) {
            QAccessibleEvent focus(e, QAccessible::Focus);
            notify(focus);
            return;
        }
    }
}

}
