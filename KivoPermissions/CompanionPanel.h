#pragma once

#include "KivoPermissions/AppInstallLocation.h"
#include "KivoPermissions/PermissionItem.h"
#include "KivoPermissions/SettingsWindowGeometry.h"
#include "Platform/Clock.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace kivo {

class CompanionContent;
class PermissionChecklist;

// The small panel that floats beside the desktop's settings window while the user
// grants one item there: it repeats what to do, follows the settings window as it
// moves, hides while another application is in front, and closes a second after
// the item is granted or when the settings program goes away. A tool window that
// never takes the focus, so the user keeps working in the settings. Main thread.
class CompanionPanel : public QObject {
    Q_OBJECT
public:
    // Everything it needs of the desktop, so placement and visibility run without one.
    struct Dependencies {
        // The WM_CLASS of the application in front; none without one.
        std::function<std::optional<std::string>()> frontmostApplication;
        std::function<std::optional<SettingsWindowGeometry::Geometry>()> geometry;
        std::function<std::optional<QRectF>()> mainVisibleFrame;
        // Whether the settings program still has a window.
        std::function<bool()> settingsRunning;
        std::function<void(QWidget*)> present; // shows it without activating the app
        std::function<void(QWidget*)> dismiss;
        Clock* clock = nullptr;
        std::vector<std::string> settingsClasses; // the settings program's WM_CLASS names
        bool tileAccepted = false;
        std::filesystem::path desktopEntry;
        std::filesystem::path applicationPath;
        AppInstallLocation installLocation = AppInstallLocation::normal;

        // The X11 desktop of this session (XDG_CURRENT_DESKTOP), on the real clock.
        static Dependencies standard(const std::string& appID);
    };

    CompanionPanel(PermissionChecklist& checklist, PermissionItem item, std::function<void()> onBack,
        std::function<void(bool)> visibilityChanged, Dependencies dependencies);
    ~CompanionPanel() override;

    void start();
    void close(const std::string& reason);
    // One placement pass; the answer is how long to wait before the next.
    Clock::Duration updatePosition();
    // Tell it an application came to the front, for an immediate pass.
    void applicationActivated();

    bool isShowing() const { return m_showing; }
    bool isFinished() const { return m_finished; }
    QWidget* panel() const { return m_panel; }
    QSizeF preferredSize() const { return m_preferredSize; }
    const PermissionItem& item() const { return m_item; }

private:
    void setVisible(bool visible, const std::string& reason);
    void statusChanged(PermissionStatus status);
    void measure();
    void schedulePass(Clock::Duration delay);
    bool settingsInFront(const std::optional<std::string>& frontmost) const;

    PermissionChecklist& m_checklist;
    PermissionItem m_item;
    std::function<void()> m_onBack;
    std::function<void(bool)> m_visibilityChanged;
    Dependencies m_dependencies;
    QPointer<QWidget> m_panel;
    CompanionContent* m_content = nullptr;
    TimerHandle m_positionTimer;
    TimerHandle m_confirmationTimer;
    bool m_showing = false;
    bool m_finished = false;
    bool m_settingsSeen = false;
    QSizeF m_preferredSize;
    std::optional<std::optional<std::string>> m_lastFrontmost;
    std::optional<std::string> m_lastGeometrySource;
    PermissionStatus m_lastStatus = PermissionStatus::checking;
};

}
