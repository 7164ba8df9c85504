#pragma once

#include "KivoPermissions/PermissionItem.h"
#include "KivoPermissions/SettingsDestination.h"
#include "Platform/Clock.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace kivo {

class AppRelauncher;
class Defaults;
class PermissionChecklist;
class PermissionSetupController;
class PermissionStrings;
class VeskFeature;

// The first-run setup of the capture controller, run as the family's permission
// setup: a checklist of screen capture (required) and, while the default capture
// keys may be taken by the desktop or another program, freeing them
// (recommended), in the window "Kivo Vesk · Beta". One setup runs at a time;
// presenting it again for the same capture controller refreshes its items and
// brings the window back. Main thread only.
class VeskOnboarding final : public QObject {
public:
    struct Environment {
        std::shared_ptr<Defaults> defaults; // the checklist's own keys
        SettingsOpener opener;
        AppRelauncher* relauncher = nullptr; // none: the shared one
        Clock* clock = nullptr; // none: the system clock
        std::function<PermissionStatus()> screenCaptureProbe; // none: read the root window
        std::function<void(QWidget*)> present; // none: show and raise
        std::function<void(QWidget*)> dismiss; // none: hide
    };

    explicit VeskOnboarding(Environment environment);
    ~VeskOnboarding() override;

    // Shows the setup for this capture controller, focused on its pending step.
    void present(VeskFeature& feature);
    // Closes the setup window without finishing the onboarding.
    void tearDown();

    // The checklist items for the capture controller: screen capture always; the
    // shortcut step when the record asks for it or the keys need freeing.
    static std::vector<PermissionItem> items(VeskFeature& feature, const PermissionStrings& strings,
        std::function<PermissionStatus()> screenCaptureProbe = {});
    // The shortcut step's status: the keys known to be taken by the desktop, or
    // not all grabbed, is missing; otherwise the desktop's own screenshot keys decide.
    static PermissionStatus shortcutStatus(VeskFeature& feature);

    PermissionSetupController* controller() const { return m_controller.get(); }
    PermissionChecklist* checklist() const { return m_checklist.get(); }

private:
    void finish(bool done);

    Environment m_environment;
    QPointer<VeskFeature> m_feature;
    std::unique_ptr<PermissionChecklist> m_checklist;
    std::unique_ptr<PermissionSetupController> m_controller;
};

}
