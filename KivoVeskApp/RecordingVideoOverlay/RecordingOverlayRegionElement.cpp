/*
 * Answers assistive tools' questions about one blur region from the live model. The element keeps
 * just the region's id and its owner, and looks the region up anew when asked for its text, place
 * or validity, so an edit or removal shows at once. A press goes to the editor as a selection;
 * adjustments go there too, but only while this region is the selected one.
 */
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayRegionElement.h"

#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayAccessibility.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayEditor.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayText.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"

#include <QtWidgets/QWidget>

namespace kivo {

namespace {

// Null when there is no history or the id is not in the current list. Callers use the result
// within the same call and do not keep it across edits.
const VideoBlurRegion* overlayElementRegion(const RecordingOverlayEditor& editor, const QUuid& id)
{
    const auto& history = editor.model().history();
    if (!history)
        return nullptr;
    for (const VideoBlurRegion& region : history->current().blurs()) {
        if (region.id == id)
            return &region;
    }
    return nullptr;
}

}

RecordingOverlayRegionElement::RecordingOverlayRegionElement(const QUuid& id, RecordingOverlayAccessibility& owner)
    : m_id(id)
    , m_owner(&owner)
{
}

bool RecordingOverlayRegionElement::isValid() const
{
    return m_owner->overlay() && overlayElementRegion(m_owner->editor(), m_id);
}

QWindow* RecordingOverlayRegionElement::window() const
{
    QWidget* overlay = m_owner->overlay();
    return overlay ? overlay->window()->windowHandle() : nullptr;
}

QAccessibleInterface* RecordingOverlayRegionElement::parent() const
{
    return m_owner->overlay() ? QAccessible::queryAccessibleInterface(m_owner->overlay()) : nullptr;
}

QString RecordingOverlayRegionElement::text(QAccessible::Text type) const
{
    const VideoBlurRegion* region = overlayElementRegion(m_owner->editor(), m_id);
    if (!region)
        return {};
    if (type == QAccessible::Name)
        return recordingOverlayBlurTitle(region->number);
    if (type == QAccessible::Value)
        return recordingOverlayText(m_owner->editor().isActive(*region) ? "Active" : "Outside time range");
    return {};
}

QRect RecordingOverlayRegionElement::rect() const
{
    const VideoBlurRegion* region = overlayElementRegion(m_owner->editor(), m_id);
    QWidget* overlay = m_owner->overlay();
    if (!region || !overlay)
        return {};
    const RecordingOverlayEditor& editor = m_owner->editor();
    // Cut to the picture, then rounded outwards so that no shown part is lost: x from 10.4 to 20.2
    // becomes 10 to 21.
    const QRect local = editor.viewRect(region->rect).intersected(editor.videoRect()).toAlignedRect();
    return QRect(overlay->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::State RecordingOverlayRegionElement::state() const
{
    QAccessible::State state;
    state.selectable = true;
    state.selected = isSelected();
    // isValid comes first: past it the overlay is known to exist, so isVisible can be called on
    // it.
    state.invisible = !isValid() || !m_owner->overlay()->isVisible();
    return state;
}

void* RecordingOverlayRegionElement::interface_cast(QAccessible::InterfaceType type)
{
    // The caller gets a bare void pointer, so the cast to the action base must fix the address
    // before the type is lost.
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

QStringList RecordingOverlayRegionElement::actionNames() const
{
    QStringList names { pressAction() };
    if (isSelected())
        names += RecordingOverlayAccessibility::adjustmentActionNames();
    return names;
}

void RecordingOverlayRegionElement::doAction(const QString& actionName)
{
    if (!isValid())
        return;
    RecordingOverlayEditor& editor = m_owner->editor();
    if (actionName == pressAction()) {
        editor.selectRegion(m_id);
        return;
    }
    // adjustSelectedRegion takes no id and acts on the selection, so without this test an action
    // sent to an unselected element would change another region.
    if (!isSelected())
        return;
    if (const auto adjustment = RecordingOverlayAccessibility::adjustment(actionName))
        editor.adjustSelectedRegion(*adjustment);
}

bool RecordingOverlayRegionElement::isSelected() const { return m_owner->editor().model().selectedBlurID() == m_id; }

}
