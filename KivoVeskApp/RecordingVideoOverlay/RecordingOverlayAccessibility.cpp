/*
 * Presents the video overlay to assistive technology as a group whose first children are the blur
 * regions, followed by the widget's ordinary children. A registry links each overlay widget to its
 * RecordingOverlayAccessibility, and the factory given to Qt uses it to decide which widgets get
 * the special element. That element keeps no state of its own and asks the registered object for
 * regions, label and actions. refresh brings the region elements in line with the model, so it has
 * to run after the regions or the edit mode change.
 */
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayAccessibility.h"

#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayEditor.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayRegionElement.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayText.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"

#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace kivo {

namespace {

std::map<const QObject*, RecordingOverlayAccessibility*>& overlayAccessibilityRegistry()
{
    static std::map<const QObject*, RecordingOverlayAccessibility*> overlays;
    return overlays;
}

// The overlay widget's own element: the region buttons first, then the bars;
// its actions replace the widget's ordinary ones.
class RecordingOverlayAccessibleWidget final : public QAccessibleWidget {
public:
    explicit RecordingOverlayAccessibleWidget(QWidget* overlay) : QAccessibleWidget(overlay, QAccessible::Grouping) { }

    int childCount() const override { return regionCount() + QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override
    {
        // Without an owner the count is 0, so the owner is not dereferenced below. With two
        // regions, indexes 0 and 1 are regions and index 2 is the widget's own child 0.
        const int regions = regionCount();
        if (index < 0)
            return nullptr;
        if (index < regions)
            return owner()->regionElements()[std::size_t(index)];
        return QAccessibleWidget::child(index - regions);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The inverse of child: both have to keep the regions first, or the indexes no longer
        // match.
        if (RecordingOverlayAccessibility* a = owner()) {
            const auto& elements = a->regionElements();
            const auto found = std::find(elements.begin(), elements.end(), child);
            if (found != elements.end())
                return int(found - elements.begin());
        }
        const int index = QAccessibleWidget::indexOfChild(child);
        // A negative result means not found and must not be shifted into a valid index.
        return index < 0 ? index : index + regionCount();
    }
    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name && owner())
            return owner()->canvasLabel();
        return QAccessibleWidget::text(type);
    }
    QStringList actionNames() const override { return owner() ? owner()->canvasActionNames() : QStringList(); }
    void doAction(const QString& name) override
    {
        if (owner())
            owner()->doCanvasAction(name);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Looked up on every call instead of being stored, because Qt's cache can keep this element
    // after the owner is destroyed. The lookup then gives nullptr, and the methods fall back to
    // the plain widget's behaviour or do nothing.
    RecordingOverlayAccessibility* owner() const { return RecordingOverlayAccessibility::forOverlay(object()); }
    int regionCount() const { return owner() ? int(owner()->regionElements().size()) : 0; }
};

QAccessibleInterface* overlayAccessibilityFactory(const QString&, QObject* object)
{
    // Qt offers objects of other classes here too, so the widget check has to come before the
    // cast. Returning nullptr lets Qt try its other factories.
    if (!object || !object->isWidgetType() || !RecordingOverlayAccessibility::forOverlay(object))
        return nullptr;
    return new RecordingOverlayAccessibleWidget(static_cast<QWidget*>(object));
}

}

RecordingOverlayAccessibility::RecordingOverlayAccessibility(QWidget& overlay, RecordingOverlayEditor& editor)
    : m_overlay(&overlay)
    , m_overlayKey(&overlay)
    , m_editor(&editor)
{
    // The static makes the installation happen once per process, however many overlays are
    // created.
    static const bool installed = [] {
        QAccessible::installFactory(overlayAccessibilityFactory);
        return true;
    }();
    (void)installed;
    // This has to happen before Qt first asks for the overlay's element: the factory turns down
    // unregistered objects, and Qt would then cache an ordinary widget element for it.
    overlayAccessibilityRegistry()[m_overlayKey] = this;
}

RecordingOverlayAccessibility::~RecordingOverlayAccessibility()
{
    // Unregistered first, so that a query arriving during the clean-up no longer finds this
    // object. The address serves only as a key, so this works even if the widget is already gone.
    overlayAccessibilityRegistry().erase(m_overlayKey);
    m_elements.clear();
    // The map is emptied before the loop, so nothing can reach a half-deleted set of elements
    // through it.
    for (auto& [id, element] : std::exchange(m_byID, {}))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
}

RecordingOverlayAccessibility* RecordingOverlayAccessibility::forOverlay(const QObject* overlay)
{
    const auto found = overlayAccessibilityRegistry().find(overlay);
    return found == overlayAccessibilityRegistry().end() ? nullptr : found->second;
}

// Elements are reused by region id, so a region keeps the same accessible object from one refresh
// to the next. Outside blur mode, or without a history, the order is empty and all the elements
// are deleted.
void RecordingOverlayAccessibility::refresh()
{
    const RecordingReviewModel& model = m_editor->model();
    std::vector<QUuid> order;
    if (model.mode() == RecordingEditMode::blur && model.history()) {
        for (const VideoBlurRegion& region : model.history()->current().blurs())
            order.push_back(region.id);
    }
    std::vector<RecordingOverlayRegionElement*> elements;
    for (const QUuid& id : order) {
        auto found = m_byID.find(id);
        if (found == m_byID.end()) {
            auto* made = new RecordingOverlayRegionElement(id, *this);
            // The bridge's cache owns it from here; it goes through the cache.
            QAccessible::registerAccessibleInterface(made);
            found = m_byID.emplace(id, made).first;
        }
        elements.push_back(found->second);
    }
    for (auto it = m_byID.begin(); it != m_byID.end();) {
        if (std::find(order.begin(), order.end(), it->first) == order.end()) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(it->second));
            // erase returns the next entry, which keeps the loop valid after a removal.
            it = m_byID.erase(it);
        } else {
            ++it;
        }
    }
    // Compared by pointer and order, so a region that merely moved or changed size sends no event.
    // The new list is stored before the event goes out, as a listener may ask for the children
    // straight away.
    const bool reordered = elements != m_elements;
    m_elements = std::move(elements);
    if (reordered && m_overlay && QAccessible::isActive()) {
        QAccessibleEvent event(m_overlay.data(), QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

QString RecordingOverlayAccessibility::canvasLabel() const
{
    return recordingOverlayText(m_editor->model().mode() == RecordingEditMode::crop ? "Crop region" : "Blur regions");
}

QStringList RecordingOverlayAccessibility::canvasActionNames() const
{
    const RecordingEditMode mode = m_editor->model().mode();
    QStringList names;
    if (mode == RecordingEditMode::blur)
        names << recordingOverlayText("Add Blur Region");
    // Cropping always has a region to adjust, while blur mode offers the adjustments only with a
    // region selected.
    if (mode == RecordingEditMode::crop || (mode == RecordingEditMode::blur && m_editor->selectedBlur()))
        names += adjustmentActionNames();
    return names;
}

void RecordingOverlayAccessibility::doCanvasAction(const QString& name)
{
    // Checked against what is on offer now, so a request that arrives late, such as Move Up after
    // the blur was deselected, is ignored.
    if (!canvasActionNames().contains(name))
        return;
    if (name == recordingOverlayText("Add Blur Region"))
        m_editor->addBlurRegion();
    else if (const auto adjustment = RecordingOverlayAccessibility::adjustment(name))
        m_editor->adjustSelectedRegion(*adjustment);
}

QStringList RecordingOverlayAccessibility::adjustmentActionNames()
{
    // The order has to match the values of RegionAdjustment, because adjustment turns the position
    // into the enum: Move Left is at index 2 and becomes RegionAdjustment(2). Adding or moving a
    // name means changing both.
    return { recordingOverlayText("Move Up"), recordingOverlayText("Move Down"), recordingOverlayText("Move Left"),
        recordingOverlayText("Move Right"), recordingOverlayText("Grow Region"), recordingOverlayText("Shrink Region") };
}

std::optional<RegionAdjustment> RecordingOverlayAccessibility::adjustment(const QString& actionName)
{
    // The names are matched as displayed, so two with the same text would both resolve to the
    // first.
    const qsizetype index = adjustmentActionNames().indexOf(actionName);
    if (index < 0)
        return std::nullopt;
    return RegionAdjustment(index);
}

}
