#pragma once

#include "KivoPermissions/PermissionItem.h"

#include <QtCore/QString>

#include <optional>
#include <string>

namespace kivo {

class PermissionChecklist;
enum class PlissaIconStatus : unsigned char;

// The decisions of the checklist's rows, apart from the widgets that show them.
namespace PermissionPresentationRules {

// The English key of a status text ("Allowed", "Off", "Can't verify"...).
std::string statusTextKey(PermissionStatus status, PermissionPresentation presentation);
PlissaIconStatus statusIcon(PermissionStatus status, PermissionPresentation presentation);
// The label's text: "Marked done" for a confirmed item, else what the check
// found (a finding's text), else the status text.
QString statusTitle(const PermissionChecklist& checklist, const PermissionItem& item);

// The row whose call to action is the one to take next: the first required, then
// recommended, item that is not granted and has a call to action.
std::optional<std::string> prominentItemID(const PermissionChecklist& checklist);

QString callToActionTitle(const PermissionChecklist& checklist, const PermissionItem& item, PermissionCTA cta);

// "I've done this": an unverifiable item that allows it and is not confirmed yet.
bool offersManualConfirm(const PermissionChecklist& checklist, const PermissionItem& item);
// The action line: a secondary action on an item not granted, or the manual confirmation.
bool showsActionLine(const PermissionChecklist& checklist, const PermissionItem& item);
// The row's own restart button: full disk access after a return without success,
// unless the call to action already is the restart.
bool showsRestart(const PermissionChecklist& checklist, const PermissionItem& item);

}

}
