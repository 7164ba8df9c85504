#pragma once

#include "KivoPermissions/CompanionPanel.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace kivo {

class Defaults;
class PermissionChecklist;

enum class PermissionSetupOutcome : unsigned char { done, later };

// Runs one permission setup: owns the setup window that shows the checklist view,
// keeps the checklist's monitoring running exactly while the user can see the
// window or the companion panel, and hands the user over to the companion while
// the desktop's settings are open for one item. The user comes back by the
// companion's back button, by activating the app, or because the settings could
// not be opened; the window comes back then. Ends with done or later.
//
// The window stays on screen when the app is deactivated: a desktop without a
// dock would have no way to bring a hidden one back. `show()` (from the tray's
// menu, say) brings it back in any case. Main thread only.
class PermissionSetupController : public QObject {
    Q_OBJECT
public:
    using ViewFactory = std::function<QWidget*(PermissionSetupController& controller)>;
    using WindowEffect = std::function<void(QWidget* window)>;

    static constexpr std::chrono::milliseconds monitoringInterval { 1500 };

    PermissionSetupController(PermissionChecklist& checklist, ViewFactory makeView, QString windowTitle,
        std::function<void(PermissionSetupOutcome)> onFinish, WindowEffect present = {}, WindowEffect dismiss = {},
        std::optional<CompanionPanel::Dependencies> companionDependencies = std::nullopt);
    ~PermissionSetupController() override;

    void show(std::optional<std::string> focusing = std::nullopt);
    void finish(PermissionSetupOutcome outcome);
    // Closes the window and the companion without telling onFinish.
    void close();

    QWidget* window() const { return m_window; }
    CompanionPanel* companion() const { return m_companion.get(); }
    bool isVisible() const { return m_visible; }
    bool isCompanionVisible() const { return m_companionVisible; }
    bool isHandedOff() const { return m_restoreOnActivation; }

    void applicationDidBecomeActive();
    void applicationDidResignActive();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handOff(const PermissionItem& item);
    void restore(const std::string& reason);
    void updateMonitoring();
    void dropCompanion(const std::string& reason);
    void clearFocus();
    void createWindow();

    PermissionChecklist& m_checklist;
    ViewFactory m_makeView;
    QString m_windowTitle;
    std::function<void(PermissionSetupOutcome)> m_onFinish;
    WindowEffect m_present;
    WindowEffect m_dismiss;
    std::optional<CompanionPanel::Dependencies> m_companionDependencies;
    QPointer<QWidget> m_window;
    std::unique_ptr<CompanionPanel> m_companion;
    bool m_restoreOnActivation = false;
    bool m_visible = false;
    bool m_companionVisible = false;
};

// Where a caller keeps the version of the last completed setup and whether one runs.
struct PermissionSetupState {
    std::shared_ptr<Defaults> defaults;
    std::string prefix;

    int completedVersion() const;
    bool isInProgress() const;
    void markInProgress() const;
    void markCompleted(int version) const;
    void clearInProgress() const;
    static bool isDue(int completed, int current, bool inProgress, bool forced, bool missingRequired)
    {
        return forced || missingRequired || (inProgress && completed < current);
    }
};

}
