/*
 * Moves a setup window between three situations: shown, handed off to a companion panel, and
 * closed. The checklist's request to open settings dismisses the window and starts a panel, and
 * restoring reverses that. m_restoreOnActivation marks the handed-off state, while the two
 * visibility flags decide whether the checklist is monitored. Closing discards the window, so a
 * later show builds a new one through the view factory. The small state struct at the end works
 * apart from the controller and only reads and writes the defaults under its prefix.
 */
#include "KivoPermissions/PermissionSetupController.h"

#include "KivoPermissions/PermissionChecklist.h"
#include "Platform/Defaults.h"

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace kivo {

// Takes over the checklist's two settings callbacks until destruction, so a checklist can serve
// one controller at a time. The checklist is held by reference and must outlive the controller.
// Empty window effects are replaced by plain show and hide.
PermissionSetupController::PermissionSetupController(PermissionChecklist& checklist, ViewFactory makeView,
    QString windowTitle, std::function<void(PermissionSetupOutcome)> onFinish, WindowEffect present,
    WindowEffect dismiss, std::optional<CompanionPanel::Dependencies> companionDependencies)
    : m_checklist(checklist)
    , m_makeView(std::move(makeView))
    , m_windowTitle(std::move(windowTitle))
    , m_onFinish(std::move(onFinish))
    , m_present(std::move(present))
    , m_dismiss(std::move(dismiss))
    , m_companionDependencies(std::move(companionDependencies))
{
    if (!m_present)
        m_present = [](QWidget* window) {
            window->show();
            window->raise();
            window->activateWindow();
        };
    if (!m_dismiss)
        m_dismiss = [](QWidget* window) { window->hide(); };
    // Without an application object there is nothing to connect to, and activation has to be
    // reported through the two public methods. States other than active and inactive are ignored.
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
            else if (state == Qt::ApplicationInactive)
                applicationDidResignActive();
        });
    // The checklist stores these callbacks, so they hold a guarded pointer rather than a bare
    // `this`.
    QPointer<PermissionSetupController> self(this);
    m_checklist.onOpenSettings = [self](const PermissionItem& item) {
        if (self)
            self->handOff(item);
    };
    m_checklist.onSettingsOpenFailed = [self] {
        if (self)
            self->restore("settings-open-failed");
    };
}

PermissionSetupController::~PermissionSetupController()
{
    // Cleared before close(), so that nothing during the teardown reaches the controller through
    // the checklist. m_onFinish is not called on this path.
    m_checklist.onOpenSettings = nullptr;
    m_checklist.onSettingsOpenFailed = nullptr;
    close();
}

void PermissionSetupController::createWindow()
{
    auto* window = new QWidget(nullptr,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("permissionSetupWindow"));
    window->setWindowTitle(m_windowTitle);
    // close() deletes the window itself with deleteLater(), so Qt must not delete it as well.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The factory must return a widget, since its size hint is read below. The layout makes the
    // window its owner.
    QWidget* content = m_makeView(*this);
    layout->addWidget(content);
    window->installEventFilter(this);
    // As tall as the content asks, but never taller than the screen with 24 points to spare.
    const QSize wanted = content->sizeHint();
    int height = wanted.height();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // With 800 points available and a frame of 30, the limit is 746: content that asks for 900
        // gets 746, and content that asks for 600 keeps 600.
        const int frameExtra = std::max(0, window->frameGeometry().height() - window->geometry().height());
        height = std::min(height, screen->availableGeometry().height() - frameExtra - 24);
        window->resize(wanted.width(), height);
        window->move(screen->availableGeometry().center() - QPoint(wanted.width() / 2, height / 2));
    } else {
        window->resize(wanted.width(), height);
    }
    // Only the width is fixed; the user can still change the height.
    window->setFixedWidth(wanted.width());
    m_window = window;
}

void PermissionSetupController::show(std::optional<std::string> focusing)
{
    // Ends a pending handoff first, or the next activation would restore a window that is already
    // shown.
    m_restoreOnActivation = false;
    dropCompanion("checklist-shown");
    // The focus goes into the checklist and the defaults alike, and clearFocus() removes both.
    // Without an argument, an earlier focus stays as it is.
    if (focusing) {
        m_checklist.setFocusedItemID(*focusing);
        m_checklist.defaults().setString(PermissionChecklist::focusKey, *focusing);
    }
    if (!m_window)
        createWindow();
    m_present(m_window);
    m_visible = true;
    m_checklist.startMonitoring(monitoringInterval);
}

void PermissionSetupController::handOff(const PermissionItem& item)
{
    if (!m_window)
        return;
    // Set before the window is dismissed, because the handlers for deactivation and window state
    // read this flag and must not count the window as visible.
    m_restoreOnActivation = true;
    m_visible = false;
    m_dismiss(m_window);
    // Monitoring pauses here and resumes when the panel reports itself visible through the second
    // callback below.
    m_checklist.stopMonitoring();
    dropCompanion("handoff-replaced");
    QPointer<PermissionSetupController> self(this);
    m_companion = std::make_unique<CompanionPanel>(
        m_checklist, item,
        [self] {
            if (self)
                self->restore("back-button");
        },
        [self](bool visible) {
            if (!self)
                return;
            self->m_companionVisible = visible;
            self->updateMonitoring();
        },
        m_companionDependencies ? *m_companionDependencies : CompanionPanel::Dependencies::standard(""));
    // Started only once m_companion is set, so that a callback arriving during the start finds a
    // panel that restore() can drop.
    m_companion->start();
}

void PermissionSetupController::restore(const std::string& reason)
{
    // Several ways back can arrive for the same handoff; the first clears the flag and later ones
    // end here.
    if (!m_restoreOnActivation || !m_window)
        return;
    // Cleared before presenting, since bringing the window forward can activate the app and lead
    // back here.
    m_restoreOnActivation = false;
    dropCompanion(reason);
    m_visible = true;
    m_present(m_window);
    m_checklist.startMonitoring(monitoringInterval);
    QPointer<PermissionChecklist> checklist(&m_checklist);
    // Runs in the next turn of the event loop, as restore() may have been called from within one
    // of the checklist's own callbacks.
    QTimer::singleShot(0, &m_checklist, [checklist] {
        if (checklist)
            checklist->handleReturnFromSettings();
    });
}

void PermissionSetupController::dropCompanion(const std::string& reason)
{
    if (!m_companion)
        return;
    // Deleted later: this may run inside one of the companion's own callbacks.
    CompanionPanel* companion = m_companion.release();
    // m_companion is already empty at this point, so a nested call made while the panel closes
    // returns at the check above.
    companion->close(reason);
    companion->deleteLater();
    m_companionVisible = false;
}

// Either flag is enough: with the window dismissed but the panel visible, monitoring runs.
void PermissionSetupController::updateMonitoring()
{
    if (!m_visible && !m_companionVisible)
        m_checklist.stopMonitoring();
    else
        m_checklist.startMonitoring(monitoringInterval);
}

void PermissionSetupController::applicationDidBecomeActive()
{
    if (m_restoreOnActivation) {
        // An activation that the window just handed off still had coming is no
        // return: the user comes back into a window of ours that is on screen.
        const QWindow* focus = QGuiApplication::focusWindow();
        // With no focus window at all, the activation counts as a return.
        if (focus && !focus->isVisible())
            return;
        restore("returned-to-app");
        return;
    }
    if (!m_window || m_window->isMinimized() || !m_window->isVisible())
        return;
    // The user may have changed settings elsewhere without a handoff, so a plain activation also
    // has the checklist look again.
    m_visible = true;
    updateMonitoring();
    QPointer<PermissionChecklist> checklist(&m_checklist);
    QTimer::singleShot(0, &m_checklist, [checklist] {
        if (checklist)
            checklist->handleReturnFromSettings();
    });
}

void PermissionSetupController::applicationDidResignActive()
{
    // The window stays on screen (and so in sight) when another app comes to the front.
    if (!m_window)
        return;
    m_visible = m_window->isVisible() && !m_window->isMinimized() && !m_restoreOnActivation;
    updateMonitoring();
}

bool PermissionSetupController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    // The callback comes last, when everything is already closed, so a show() made from it builds
    // a new window. Returning true keeps the close event from the widget.
    case QEvent::Close:
        // Only the user closes it: close() takes the filter off before it hides the window.
        clearFocus();
        close();
        if (m_onFinish)
            m_onFinish(PermissionSetupOutcome::later);
        return true;
    case QEvent::WindowStateChange:
        if (m_window->isMinimized()) {
            m_visible = false;
            // While handed off, a state change must not mark the dismissed window as visible.
            updateMonitoring();
        } else if (!m_restoreOnActivation) {
            m_visible = m_window->isVisible();
            updateMonitoring();
        }
        break;
    default:
        break;
    }
    return false;
}

void PermissionSetupController::clearFocus()
{
    m_checklist.setFocusedItemID(std::nullopt);
    m_checklist.defaults().remove(PermissionChecklist::focusKey);
}

void PermissionSetupController::finish(PermissionSetupOutcome outcome)
{
    // `done` is silently refused while a required item is unsatisfied: the window stays open and
    // nobody is told. `later` goes through in any case.
    if (outcome == PermissionSetupOutcome::done && !m_checklist.requiredItemsSatisfied())
        return;
    clearFocus();
    close();
    if (m_onFinish)
        m_onFinish(outcome);
}

// May be called repeatedly; without a window it only resets the flags and stops monitoring.
void PermissionSetupController::close()
{
    m_restoreOnActivation = false;
    m_visible = false;
    dropCompanion("setup-closed");
    m_companionVisible = false;
    m_checklist.stopMonitoring();
    if (m_window) {
        QWidget* window = m_window;
        // Forgotten before hiding, so handlers that run meanwhile find no window. Deletion is
        // deferred because the call can come from the window's own event filter.
        m_window = nullptr;
        window->removeEventFilter(this);
        window->hide();
        window->deleteLater();
    }
}

int PermissionSetupState::completedVersion() const
{
    // Nothing stored counts as version 0, which is below any positive version.
    return int(defaults->integerValue(prefix + ".version").value_or(0));
}

bool PermissionSetupState::isInProgress() const
{
    return defaults->boolValue(prefix + ".inProgress").value_or(false);
}

void PermissionSetupState::markInProgress() const
{
    defaults->setBool(prefix + ".inProgress", true);
}

void PermissionSetupState::markCompleted(int version) const
{
    // The version is written first: if the process ends between the two writes, the leftover
    // progress mark alone does not make the same version due again in isDue().
    defaults->setInteger(prefix + ".version", version);
    defaults->setBool(prefix + ".inProgress", false);
}

void PermissionSetupState::clearInProgress() const
{
    // Leaves the stored version alone, so the setup is then due only when forced or when a
    // required item is missing.
    defaults->setBool(prefix + ".inProgress", false);
}

}
