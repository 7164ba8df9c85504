#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace kivo {

class PermissionChecklist;

// A view drawn entirely from a permission checklist: it takes the kit's palette,
// redraws on the next turn of the event loop whenever the checklist changes or
// the appearance does, and is as wide as its design asks. Subclasses draw in
// rebuild() and call rebuildNow() once at the end of their constructor.
class ChecklistBoundView : public QWidget {
    Q_OBJECT
public:
    PermissionChecklist& checklist() const { return m_checklist; }
    // Redraws at once instead of on the next turn of the event loop.
    void rebuildNow();

    QSize sizeHint() const override;

protected:
    ChecklistBoundView(PermissionChecklist& checklist, int width, QWidget* parent);

    virtual void rebuild() = 0;
    void changeEvent(QEvent* event) override;

private:
    void scheduleRebuild();

    PermissionChecklist& m_checklist;
    int m_width;
    bool m_rebuildPending = false;
    QPointer<PermissionChecklist> m_alive; // a view closed later may outlive its checklist
};

}
