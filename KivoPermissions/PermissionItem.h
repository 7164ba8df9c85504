#pragma once

#include "KivoPermissions/SettingsDestination.h"
#include "PlissaCore/PlissaSymbol.h"
#include "PlissaCore/TileTint.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QWidget;

namespace kivo {

// How far one permission or setting is.
enum class PermissionStatus : unsigned char {
    checking, granted, missing, denied, needsApproval, restartRequired, unverifiable
};

// How much an item matters: required items must be granted to finish, recommended
// ones count in the progress, optional ones in neither.
enum class PermissionRequirement : int { required = 0, recommended = 1, optional = 2 };

namespace PermissionRequirements {
inline constexpr PermissionRequirement allCases[] { PermissionRequirement::required,
    PermissionRequirement::recommended, PermissionRequirement::optional };
std::optional<PermissionRequirement> fromRawValue(int raw);
inline int rawValue(PermissionRequirement requirement) { return static_cast<int>(requirement); }
}
inline bool operator<(PermissionRequirement a, PermissionRequirement b)
{
    return static_cast<int>(a) < static_cast<int>(b);
}

// What the user can do next for an item.
enum class PermissionCTA : unsigned char { none, request, openSettings, restart };

// An access the desktop grants ("Allowed") or a switch the user turns on ("On").
enum class PermissionPresentation : unsigned char { permission, setting };

struct PermissionSecondaryAction {
    std::string title; // already localized
    std::function<void()> action;
};

// Where an item's check and request leave the text of a failed request. Shared by
// reference between every copy of the item and its closures.
class PermissionRequestState {
public:
    std::optional<std::string> error;
};

// What a check found on this machine that the status alone does not say (no
// such device, no notification service, a group the account is not in), and
// whether anything in the desktop's settings can change it. A check sets it
// before it answers; shared by every copy of the item and its closures.
class PermissionFinding {
public:
    std::optional<std::string> statusText; // localized; shown in place of the status's own text
    bool settingsCanHelp = true;
    // The text tells apart what one granted status covers (allowed, or asked
    // once on first use), so it shows for a granted item too.
    bool shownWhenGranted = false;

    void clear()
    {
        statusText.reset();
        settingsCanHelp = true;
        shownWhenGranted = false;
    }
    void set(std::string text, bool canSettingsHelp)
    {
        statusText = std::move(text);
        settingsCanHelp = canSettingsHelp;
    }
};

// Asks the desktop for an item's state; calls `answer` once, on the main thread.
using PermissionCheck = std::function<void(std::function<void(PermissionStatus)> answer)>;
// Asks for the permission; calls `done` once, on the main thread, when it has returned.
using PermissionRequest = std::function<void(std::function<void()> done)>;
// Builds an extra view the row and the companion show for the item.
using PermissionAccessory = std::function<QWidget*(QWidget* parent)>;

// One permission or setting of the setup, with the closures that ask the desktop about it.
struct PermissionItem {
    std::string id;
    std::string title;
    std::string detail;
    PlissaSymbol symbol;
    TileTint tint = TileTint::cobalt;
    PermissionRequirement requirement = PermissionRequirement::recommended;
    std::optional<SettingsDestination> destination;
    PermissionCheck check;
    PermissionRequest request; // empty when the app cannot ask
    bool opensSettingsAfterRequest = false;
    bool handsOffToSettings = false;
    bool allowsManualConfirm = false;
    std::optional<std::string> ctaTitle;
    PermissionAccessory accessory;
    std::function<void()> onManualConfirm;
    std::optional<PermissionSecondaryAction> secondaryAction;
    PermissionPresentation presentation = PermissionPresentation::permission;
    bool repeatsRequest = false;
    std::shared_ptr<PermissionRequestState> requestState; // absent at creation
    std::shared_ptr<PermissionFinding> finding;           // absent: the status says it all
};

// The call to action of an item from the status the checklist holds for it (none:
// never checked) and whether its request has already been run.
PermissionCTA permissionCallToAction(
    std::optional<PermissionStatus> recorded, const PermissionItem& item, bool alreadyRequested);

}
