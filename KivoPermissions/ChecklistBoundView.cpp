/*
 * Folds checklist and appearance changes into one deferred redraw. Both end in scheduleRebuild(),
 * which queues a single zero-delay timer while m_rebuildPending is set. rebuildNow() clears that
 * flag, so a direct redraw also satisfies one already queued.
 */
#include "KivoPermissions/ChecklistBoundView.h"

#include "KivoDesign/KivoPaint.h"
#include "KivoPermissions/PermissionChecklist.h"
#include "KivoPermissions/PermissionWidgets.h"

#include <QtCore/QTimer>

namespace kivo {

ChecklistBoundView::ChecklistBoundView(PermissionChecklist& checklist, int width, QWidget* parent)
    : QWidget(parent)
    , m_checklist(checklist)
    , m_width(width)
    , m_alive(&checklist)
{
    setPalette(PermissionWidgets::palette(palette()));
    setAutoFillBackground(true);
    // Only schedules: the first redraw is the subclass's, once it is whole.
    connect(&m_checklist, &PermissionChecklist::changed, this, &ChecklistBoundView::scheduleRebuild);
}

void ChecklistBoundView::rebuildNow()
{
    m_rebuildPending = false;
    rebuild();
}

QSize ChecklistBoundView::sizeHint() const
{
    return { m_width, QWidget::sizeHint().height() };
}

void ChecklistBoundView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (KivoPaint::isAppearanceChange(event)) {
        const QPalette kit = PermissionWidgets::palette(palette());
        // setPalette() sends a palette change back into this handler, so an unchanged palette is
        // not set again.
        if (kit != palette())
            setPalette(kit);
        scheduleRebuild();
    }
}

void ChecklistBoundView::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // With the checklist gone, rebuild() would read through a dangling reference.
        if (m_rebuildPending && m_alive)
            rebuildNow();
    });
}

}
