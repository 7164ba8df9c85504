/*
 * Turns a checklist item's status into what its row shows: text, icon, button title and whether
 * extra controls appear. The functions keep no state; they read the checklist's status,
 * confirmations and strings at the moment of the call, so a row has to ask again after a status
 * changes. A manual confirmation changes the label and withdraws the offer to confirm, but the
 * icon follows the status alone.
 */
#include "KivoPermissions/PermissionPresentationRules.h"

#include "KivoPermissions/PermissionChecklist.h"
#include "PlissaCore/PlissaIcon.h"

namespace kivo {

// Returns a lookup key, not text to show; statusTitle passes it through the checklist's strings.
// The presentation only alters the granted and missing wording, so a setting reads "On" or "Off"
// where a permission reads "Allowed" or "Not allowed".
std::string PermissionPresentationRules::statusTextKey(PermissionStatus status, PermissionPresentation presentation)
{
    const bool setting = presentation == PermissionPresentation::setting;
    switch (status) {
    case PermissionStatus::checking: return "Checking…";
    case PermissionStatus::granted: return setting ? "On" : "Allowed";
    case PermissionStatus::missing: return setting ? "Off" : "Not allowed";
    case PermissionStatus::denied: return "Turned off in Settings";
    case PermissionStatus::needsApproval: return "Needs approval";
    case PermissionStatus::restartRequired: return "Restart needed";
    case PermissionStatus::unverifiable: return "Can't verify";
    }
    // Reached only by a value outside the cases above, which then reads as still checking.
    return "Checking…";
}

PlissaIconStatus PermissionPresentationRules::statusIcon(PermissionStatus status, PermissionPresentation presentation)
{
    switch (status) {
    case PermissionStatus::granted: return PlissaIconStatus::success;
    case PermissionStatus::missing:
        // A switch that is off is a normal choice, so it informs; a missing permission warns.
        return presentation == PermissionPresentation::setting ? PlissaIconStatus::info : PlissaIconStatus::warning;
    case PermissionStatus::denied:
    case PermissionStatus::needsApproval:
    case PermissionStatus::restartRequired: return PlissaIconStatus::warning;
    case PermissionStatus::checking:
    case PermissionStatus::unverifiable: return PlissaIconStatus::info;
    }
    return PlissaIconStatus::info;
}

QString PermissionPresentationRules::statusTitle(const PermissionChecklist& checklist, const PermissionItem& item)
{
    // Confirmation comes first, so it hides both a finding's text and the status.
    if (checklist.isManuallyConfirmed(item.id))
        return checklist.strings().text("Marked done");
    const PermissionStatus status = checklist.status(item.id);
    // A finding gives way to "Checking…" while a check runs, and to the granted text unless it
    // asks to be shown then too. An unverifiable item whose finding says "No camera" shows that
    // instead of "Can't verify". The finding's text is used as it is, without a lookup.
    if (item.finding && item.finding->statusText && status != PermissionStatus::checking
        && (status != PermissionStatus::granted || item.finding->shownWhenGranted))
        return QString::fromStdString(*item.finding->statusText);
    return checklist.strings().text(statusTextKey(status, item.presentation));
}

std::optional<std::string> PermissionPresentationRules::prominentItemID(const PermissionChecklist& checklist)
{
    // Two passes over the list let a required item win over a recommended one that stands before
    // it; within a pass the list's order decides.
    for (const auto requirement : { PermissionRequirement::required, PermissionRequirement::recommended })
        for (const auto& item : checklist.items()) {
            if (item.requirement != requirement || checklist.status(item.id) == PermissionStatus::granted)
                continue;
            if (checklist.cta(item.id) != PermissionCTA::none)
                return item.id;
        }
    return std::nullopt;
}

QString PermissionPresentationRules::callToActionTitle(
    const PermissionChecklist& checklist, const PermissionItem& item, PermissionCTA cta)
{
    const auto& strings = checklist.strings();
    switch (cta) {
    case PermissionCTA::request:
        // An item's own title replaces the default only for the request action, and is not looked
        // up.
        if (item.ctaTitle)
            return QString::fromStdString(*item.ctaTitle);
        return strings.text(item.presentation == PermissionPresentation::setting ? "Turn On" : "Allow");
    case PermissionCTA::openSettings: return strings.text("Open Settings");
    case PermissionCTA::restart: return strings.format("Restart %@", QString::fromStdString(checklist.appName()));
    case PermissionCTA::none: break;
    }
    return {};
}

bool PermissionPresentationRules::offersManualConfirm(const PermissionChecklist& checklist, const PermissionItem& item)
{
    return checklist.status(item.id) == PermissionStatus::unverifiable && item.allowsManualConfirm
        && !checklist.isManuallyConfirmed(item.id);
}

bool PermissionPresentationRules::showsActionLine(const PermissionChecklist& checklist, const PermissionItem& item)
{
    // A confirmed item with a secondary action keeps this line until its status is granted.
    return (item.secondaryAction && checklist.status(item.id) != PermissionStatus::granted)
        || offersManualConfirm(checklist, item);
}

bool PermissionPresentationRules::showsRestart(const PermissionChecklist& checklist, const PermissionItem& item)
{
    // The destination identifies the full disk access row, so an item without one never gets this
    // button.
    return item.destination && *item.destination == SettingsDestination::privacy(PrivacyAnchor::allFiles)
        && checklist.returnedWithoutSuccess().count(item.id)
        && checklist.status(item.id) != PermissionStatus::restartRequired;
}

}
