#pragma once

#include "KivoInteraction/HotKey.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

namespace kivo {

// First-run onboarding as a Linux desktop asks it: screen capture (an X session
// grants it; the row says so, or says that no display could be opened), and,
// only when some hot keys could not be taken, the shortcut step naming them,
// with the way to the desktop's keyboard settings, a skip and a confirmation.
class VeskOnboardingWindow final : public QWidget {
public:
    struct Actions {
        std::function<void()> openKeyboardSettings; // none: the row names the setting instead
        std::function<void()> acknowledgeShortcuts; // "I’ve freed them"
        std::function<void()> skipShortcuts;
        std::function<void()> finish; // "Get Started"
    };
    VeskOnboardingWindow(bool screenCaptureAllowed, std::vector<HotKey> unavailableKeys, Actions actions);

    bool showsShortcutStep() const { return m_showsShortcutStep; }

private:
    bool m_showsShortcutStep;
};

}
