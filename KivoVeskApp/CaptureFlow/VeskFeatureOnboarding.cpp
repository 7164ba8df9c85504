/*
 * Records how far the first-run setup has come and settles its outcome. Acknowledging or skipping
 * the shortcuts clears the migration flag, stores the answer, moves to the "ready" step and
 * refreshes the keys. finishOnboarding then settles what remains and removes the pending step.
 */
#include "KivoVeskApp/CaptureFlow/VeskFeature.h"

#include "Platform/Defaults.h"

namespace kivo {

void VeskFeature::setPendingOnboardingStep(const std::string& step)
{
    setObservedValue(m_pendingOnboardingStep, std::optional<std::string>(step));
    // Set but not unset here, so the shortcut row stays in the list after its cause is gone, until
    // settleOnboarding removes the flag.
    if (step == "shortcuts" || needsShortcutSetup())
        m_defaults->setBool("vesk.onboarding.includesShortcuts", true);
    m_defaults->setString("vesk.onboarding.pending", step);
}

bool VeskFeature::needsShortcutSetup() const
{
    if (m_defaults->boolValue("vesk.migration.requiresOnboarding.v1").value_or(false))
        return true;
    if (m_conflict)
        return true;
    if (m_systemShortcutsKnownOn)
        return true;
    // A key another program holds: only the user can free it.
    if (unavailableShortcutMessage())
        return true;
    const auto collisions = systemShortcutCollisions();
    if (collisions.empty())
        return false;
    // Bindings that cannot be read say nothing against keys that were
    // grabbed: the X server gives a key to one client only.
    const auto state = m_effects.shortcutConflicts ? m_effects.shortcutConflicts(collisions) : VeskShortcutState::unreadable;
    return state == VeskShortcutState::on;
}

void VeskFeature::acknowledgeShortcutSetup()
{
    m_defaults->remove("vesk.migration.requiresOnboarding.v1");
    setObserved(m_shortcutSetupSkipped, false);
    m_defaults->setBool("vesk.onboarding.shortcutsSkipped", false);
    // While the desktop's shortcuts are known to be on, the acknowledgement is withheld;
    // recheckSystemShortcuts stores it once they read as off.
    m_defaults->setBool("vesk.onboarding.shortcutsAcknowledged", !m_systemShortcutsKnownOn);
    setPendingOnboardingStep("ready");
    refreshHotKeys();
}

void VeskFeature::skipShortcutSetup()
{
    m_defaults->remove("vesk.migration.requiresOnboarding.v1");
    setObserved(m_shortcutSetupSkipped, true);
    m_defaults->setBool("vesk.onboarding.shortcutsSkipped", true);
    m_defaults->setBool("vesk.onboarding.shortcutsAcknowledged", false);
    setPendingOnboardingStep("ready");
    refreshHotKeys();
}

void VeskFeature::finishOnboarding()
{
    settleOnboarding();
    refreshHotKeys();
}

void VeskFeature::settleOnboarding()
{
    // Finishing counts as an acknowledgement only if the preflight passes, no shortcut needs
    // attention and the step was not skipped.
    if (m_effects.preflight && m_effects.preflight() && !needsShortcutSetup() && !m_shortcutSetupSkipped) {
        m_defaults->remove("vesk.migration.requiresOnboarding.v1");
        m_defaults->setBool("vesk.onboarding.shortcutsAcknowledged", true);
    }
    setObservedValue(m_pendingOnboardingStep, std::optional<std::string>());
    m_defaults->remove("vesk.onboarding.pending");
    m_defaults->remove("vesk.onboarding.includesShortcuts");
}

}
