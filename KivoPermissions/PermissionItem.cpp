/*
 * Turns a raw number into a requirement, and picks the next step offered to the user from an
 * item's recorded status, request and destination. Both functions depend on their arguments alone.
 */
#include "KivoPermissions/PermissionItem.h"

namespace kivo {

std::optional<PermissionRequirement> PermissionRequirements::fromRawValue(int raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<PermissionRequirement>(raw);
}

PermissionCTA permissionCallToAction(
    std::optional<PermissionStatus> recorded, const PermissionItem& item, bool alreadyRequested)
{
    if (!recorded)
        return PermissionCTA::none;
    switch (*recorded) {
    case PermissionStatus::checking:
    case PermissionStatus::granted:
        return PermissionCTA::none;
    case PermissionStatus::missing:
        // A request that does not repeat is offered once: with a destination set, the first answer
        // is request and later ones are openSettings.
        if (item.request && (item.repeatsRequest || !alreadyRequested))
            return PermissionCTA::request;
        if (item.destination)
            return PermissionCTA::openSettings;
        return PermissionCTA::request;
    case PermissionStatus::denied:
    case PermissionStatus::needsApproval:
    case PermissionStatus::unverifiable:
        return item.destination ? PermissionCTA::openSettings : PermissionCTA::none;
    case PermissionStatus::restartRequired:
        return PermissionCTA::restart;
    }
    return PermissionCTA::none;
}

}
