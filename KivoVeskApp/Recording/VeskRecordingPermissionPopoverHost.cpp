/*
 * Keeps at most one access panel in step with the control bar's flags. A popoversChanged signal
 * leads to update(), which leaves a matching popover alone, closes one that is no longer wanted,
 * or builds a new one and places it by its toggle. The popover's buttons go back to the model or
 * the bar, and a dismissal takes the panel down once the bar signals its changed flags. Both panel
 * pointers are guarded, so a panel deleted elsewhere counts as closed.
 */
#include "KivoVeskApp/Recording/VeskRecordingPermissionPopoverHost.h"

#include "KivoVeskApp/Recording/VeskRecordingControlBar.h"
#include "KivoVeskApp/Recording/VeskRecordingInputToggle.h"
#include "KivoVeskApp/Recording/VeskRecordingPanels.h"
#include "KivoVeskApp/Recording/VeskRecordingPermissionPopover.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

namespace kivo {

// The host is the bar's child and is deleted with it. Nothing is shown from here: a flag that is
// already up waits for the next signal or a direct call to update().
VeskRecordingPermissionPopoverHost::VeskRecordingPermissionPopoverHost(VeskRecordingControlBar& bar)
    : QObject(&bar)
    , m_bar(&bar)
{
    connect(&bar, &VeskRecordingControlBar::popoversChanged, this, &VeskRecordingPermissionPopoverHost::update);
    // Access given in the desktop's settings shows when the user comes back.
    // A bar whose panel was closed waits for its deferred deletion and may
    // outlive the model it shows: it then no longer asks that model.
    QPointer<VeskRecordingControlModel> model(&bar.model());
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this, model](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && model)
            m_bar->refreshPermissions();
    });
}

VeskRecordingPermissionPopoverHost::~VeskRecordingPermissionPopoverHost()
{
    // makeKeyPanel is given no parent, so the host takes the panel down itself. This may run while
    // the bar is being destroyed, and close() doesn't touch the bar.
    close();
}

void VeskRecordingPermissionPopoverHost::close()
{
    if (QWidget* panel = m_panel.data()) {
        // The pointers are cleared first, so a nested call finds no panel. Deletion is deferred
        // because a click on one of the panel's own buttons can lead here, and that button must
        // outlive its handler.
        m_panel = nullptr;
        m_popover = nullptr;
        panel->hide();
        panel->deleteLater();
    }
}

void VeskRecordingPermissionPopoverHost::update()
{
    using Kind = VeskRecordingControlModel::PermissionKind;
    std::optional<Kind> kind;
    // The camera wins when both flags are up, as there is room for one popover.
    if (m_bar->cameraPermissionPresented())
        kind = Kind::camera;
    else if (m_bar->microphonePermissionPresented())
        kind = Kind::microphone;
    if (!kind)
        return close();
    VeskRecordingControlModel& model = m_bar->model();
    const bool restartOffered = model.isRestartOffered(*kind);
    // An unchanged popover stays as it is, which keeps its focus and position and stops repeated
    // signals from rebuilding it.
    if (m_popover && m_popover->kind() == *kind && restartOffered == m_restartOffered)
        return;
    close();
    m_restartOffered = restartOffered;
    // The callbacks hold guarded pointers because the panel's deferred deletion can leave them
    // alive after the model or the bar is gone.
    QPointer<VeskRecordingControlModel> weakModel = &model;
    QPointer<VeskRecordingControlBar> weakBar = m_bar;
    const Kind shown = *kind;
    std::function<void()> restart;
    if (restartOffered)
        restart = [weakModel] {
            if (weakModel)
                weakModel->reopenIfOffered();
        };
    m_panel = VeskRecordingPanels::makeKeyPanel();
    m_panel->setWindowTitle(QStringLiteral("Kivo Vesk Access"));
    m_popover = new VeskRecordingPermissionPopover(
        shown,
        [weakModel, shown] {
            if (weakModel)
                weakModel->openPermissionSettings(shown);
        },
        std::move(restart),
        [weakBar, shown] {
            if (weakBar)
                weakBar->dismissPermissionPopover(shown);
        },
        m_panel);
    m_panel->resize(m_popover->size());
    // Above the toggle, centred on it, kept on its screen.
    QWidget* toggle = shown == Kind::camera ? static_cast<QWidget*>(m_bar->cameraToggle()) : m_bar->microphoneToggle();
    // The middle of the toggle's top edge. With that edge at y 700 and a popover 200 high, the
    // frame's top is 700 - 6 - 200 = 494.
    const QPoint anchor = toggle->mapToGlobal(QPoint(toggle->width() / 2, 0));
    QRect frame(anchor.x() - m_popover->width() / 2, anchor.y() - 6 - m_popover->height(), m_popover->width(), m_popover->height());
    if (const QScreen* screen = QGuiApplication::screenAt(anchor)) {
        const QRect available = screen->availableGeometry();
        // Keeps 8 points free at the sides: on a screen starting at x 0, an anchor at 120 gives a
        // left edge of -30, which becomes 8. The max keeps the upper bound from falling below the
        // lower one on a narrow screen, which std::clamp requires.
        frame.moveLeft(std::clamp(frame.left(), available.left() + 8, std::max(available.left() + 8, available.right() - 8 - frame.width())));
        if (frame.top() < available.top() + 8) // no room above: below the toggle
            frame.moveTop(toggle->mapToGlobal(QPoint(0, toggle->height())).y() + 6);
    }
    m_panel->setGeometry(frame);
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    m_popover->setFocus();
    // Comes last because new access states may signal the bar's flags and re-enter update(). By
    // then the kind and the restart offer are recorded, so an unchanged state returns early, and a
    // close harms nothing used afterwards.
    m_bar->refreshPermissions();
}

}
