/*
 * Builds the items of the permission setup. Each function fills the common fields through
 * basicItem() and adds a check closure that turns a probe's result into a status. Where the status
 * alone says too little, the check also writes to a finding or request state that the item shares
 * with its closures, and does so before it answers, so that a view reading both sees them agree.
 * The closures capture by value, so items can be copied and outlive the call that made them. Most
 * checks answer before they return; those for notifications and the microphone answer from a
 * probe's callback.
 */
#include "KivoPermissions/PermissionItems.h"

#include "KivoDesign/KivoIcon.h"
#include "KivoPermissions/PermissionProbes.h"
#include "KivoPermissions/PermissionStrings.h"

#include <chrono>

namespace kivo {

namespace {

// Half of the checklist's default limit of 4000 ms per check, which leaves time for the second
// query that notifications() makes on GNOME.
constexpr std::chrono::milliseconds notificationProbeTimeout { 2000 };

// Only the title is looked up in the strings here; the detail is stored as given, so callers pass
// it in its final wording.
PermissionItem basicItem(std::string id, const std::string& title, const std::string& detail, PlissaSymbol symbol,
    TileTint tint, PermissionRequirement requirement, const PermissionStrings& strings)
{
    PermissionItem item;
    item.id = std::move(id);
    item.title = strings.lookup(title);
    item.detail = detail;
    item.symbol = std::move(symbol);
    item.tint = tint;
    item.requirement = requirement;
    return item;
}

}

// Without a probe argument the real ScreenCaptureProbe is used. The item has neither request nor
// destination, so a denied or unverifiable status leaves the user no action.
PermissionItem PermissionItems::screenCapture(const std::string& detail, PermissionRequirement requirement,
    const PermissionStrings& strings, std::function<PermissionStatus()> probe)
{
    auto item = basicItem("screenCapture", "Screen capture", detail, KivoIcons::symbol(KivoIcon::screenRecording),
        TileTint::cobalt, requirement, strings);
    if (!probe)
        probe = [] { return ScreenCaptureProbe::status(); };
    item.check = [probe](std::function<void(PermissionStatus)> answer) { answer(probe()); };
    return item;
}

// Uses the same id as screenCapture(). The checklist looks up status, errors and confirmations by
// id, so one list should hold only one of the two.
PermissionItem PermissionItems::waylandScreenshots(const std::string& detail, PermissionRequirement requirement,
    const PermissionStrings& strings, std::function<std::optional<ScreenshotPermission>()> read, std::function<bool()> askAgain)
{
    auto item = basicItem("screenCapture", "Screenshots", detail, KivoIcons::symbol(KivoIcon::screenRecording), TileTint::cobalt,
        requirement, strings);
    if (!read)
        read = [] { return PortalPermissionStore::screenshotPermission(); };
    if (!askAgain)
        askAgain = [] { return PortalPermissionStore::askForScreenshotsAgain(); };
    auto finding = std::make_shared<PermissionFinding>();
    item.finding = finding;
    const std::string allowed = strings.lookup("Allowed");
    const std::string asksOnce = strings.lookup("Asks once");
    const std::string refused = strings.lookup("Refused");
    const std::string noPortal = strings.lookup("No screenshot portal");
    item.check = [read, finding, allowed, asksOnce, refused, noPortal](std::function<void(PermissionStatus)> answer) {
        // Needed on each run because set() leaves shownWhenGranted alone: after an allowed answer
        // followed by a refused one, the flag would otherwise stay true.
        finding->clear();
        const auto permission = read();
        if (!permission) {
            // Nothing in this session takes screenshots for an app: no setting helps.
            finding->set(noPortal, false);
            return answer(PermissionStatus::missing);
        }
        switch (*permission) {
        case ScreenshotPermission::allowed:
            finding->set(allowed, false);
            finding->shownWhenGranted = true;
            return answer(PermissionStatus::granted);
        // Counts as granted, so the item is ready although the user has not been asked yet; the
        // text "Asks once" is what tells it apart from "Allowed".
        case ScreenshotPermission::asksOnce:
            // The desktop asks the user itself at the first screenshot.
            finding->set(asksOnce, false);
            finding->shownWhenGranted = true;
            return answer(PermissionStatus::granted);
        case ScreenshotPermission::refused:
            finding->set(refused, false);
            return answer(PermissionStatus::missing);
        }
    };
    item.request = [askAgain](std::function<void()> done) {
        // The returned bool is not used; the effect shows when the check next calls read().
        askAgain();
        done();
    };
    // Keeps the request on offer after its first use, so a user who refuses twice can still ask
    // again.
    item.repeatsRequest = true;
    item.ctaTitle = strings.lookup("Ask Again");
    return item;
}

PermissionItem PermissionItems::globalShortcuts(const std::string& detail, PermissionRequirement requirement,
    const PermissionStrings& strings, std::function<bool()> grabsSucceeded)
{
    auto item = basicItem("globalShortcuts", "Keyboard shortcuts", detail, PlissaSymbol("keyboard"), TileTint::navy,
        requirement, strings);
    item.destination = SettingsDestination::keyboardShortcuts();
    item.presentation = PermissionPresentation::setting;
    // An unset grabsSucceeded counts as false. It is called again on each check, so whatever it
    // refers to must live as long as the item or a copy of it.
    item.check = [grabsSucceeded](std::function<void(PermissionStatus)> answer) {
        answer(GlobalShortcutsProbe::status(grabsSucceeded && grabsSucceeded()));
    };
    return item;
}

// The check has up to two steps: first whether a notification server answers on the bus, then, on
// GNOME only, whether the desktop lets this app show notifications.
PermissionItem PermissionItems::notifications(const std::string& appID, const std::string& detail,
    PermissionRequirement requirement, const PermissionStrings& strings, QDBusConnection bus, bool gnome)
{
    auto item = basicItem("notifications", "Notifications", detail, KivoIcons::symbol(KivoIcon::permissionNotifications),
        TileTint::coral, requirement, strings);
    item.destination = SettingsDestination::notifications(appID);
    auto finding = std::make_shared<PermissionFinding>();
    auto state = std::make_shared<PermissionRequestState>();
    item.finding = finding;
    item.requestState = state;
    const std::string noService = strings.lookup("No notification service");
    const std::string noServiceHint = strings.lookup("Nothing in this session shows notifications: install or start a notification service.");
    item.check = [bus, appID, gnome, finding, state, noService, noServiceHint](std::function<void(PermissionStatus)> answer) {
        NotificationProbe::status(bus, notificationProbeTimeout, [appID, gnome, answer, finding, state, noService, noServiceHint](PermissionStatus server) {
            // No server owns the name: nothing the app or the settings allow
            // would show a notification.
            finding->clear();
            state->error.reset();
            if (server == PermissionStatus::missing) {
                finding->set(noService, false);
                state->error = noServiceHint;
            }
            // The GNOME switch matters only with a working server, so any other server status is
            // passed on as it is.
            if (server != PermissionStatus::granted || !gnome) {
                answer(server);
                return;
            }
            NotificationProbe::gnomeApplicationEnabled(appID, [answer](std::optional<bool> enabled) {
                // Only an explicit false denies. An empty optional, meaning that the setting could
                // not be told, does not equal false and gives granted.
                answer(enabled == false ? PermissionStatus::denied : PermissionStatus::granted);
            });
        });
    };
    return item;
}

// The check and the request share one error text: the request writes it when the entry cannot be
// written, and either of them clears it on success.
PermissionItem PermissionItems::loginItem(const std::string& detail, PermissionRequirement requirement,
    const PermissionStrings& strings, std::optional<std::string> ctaTitle, std::filesystem::path entry,
    std::string entryText)
{
    auto item = basicItem("loginItem", "Open at login", detail, KivoIcons::symbol(KivoIcon::permissionLoginItem),
        TileTint::green, requirement, strings);
    item.destination = SettingsDestination::loginItems();
    item.ctaTitle = std::move(ctaTitle);
    item.presentation = PermissionPresentation::setting;
    // The item also has a destination, so without this a second press would open the settings
    // instead of writing the entry again.
    item.repeatsRequest = true;
    auto state = std::make_shared<PermissionRequestState>();
    item.requestState = state;
    item.check = [entry, state](std::function<void(PermissionStatus)> answer) {
        const auto status = LoginItemProbe::status(entry);
        // Cleared only when granted: a refresh right after a failed request would otherwise wipe
        // the reason before the user could read it.
        if (status == PermissionStatus::granted)
            state->error.reset();
        answer(status);
    };
    item.request = [entry, entryText, state, strings](std::function<void()> done) {
        try {
            LoginItemProbe::registerEntry(entry, entryText);
            state->error.reset();
        } catch (const std::exception& error) {
            // Gives the translated sentence with the system's reason in brackets after it.
            state->error = strings.lookup("The autostart entry could not be written.") + " (" + error.what() + ")";
        }
        // Runs after a failure too, since the caller waits for done; an exception leaving the
        // closure would skip it.
        done();
    };
    return item;
}

// Outside a sandbox there is no item at all, so callers must handle the empty result. The sandbox
// is tested once, here, while the status is probed anew on each check.
std::optional<PermissionItem> PermissionItems::fullDiskAccess(const std::string& detail,
    PermissionRequirement requirement, const PermissionStrings& strings, const std::filesystem::path& flatpakInfo)
{
    if (!FullDiskAccessProbe::isSandboxed(flatpakInfo))
        return std::nullopt;
    auto item = basicItem("fullDiskAccess", "Full Disk Access", detail, KivoIcons::symbol(KivoIcon::permissionFullDisk),
        TileTint::sky, requirement, strings);
    item.destination = SettingsDestination::privacy(PrivacyAnchor::allFiles);
    item.opensSettingsAfterRequest = true;
    item.allowsManualConfirm = true;
    // There is no request closure, so a missing status leads straight to the settings destination.
    item.check = [flatpakInfo](std::function<void(PermissionStatus)> answer) {
        answer(FullDiskAccessProbe::status(flatpakInfo));
    };
    return item;
}

// The sandbox decides what a refusal offers: with a denied status a sandboxed app gets
// openSettings, any other gets no action.
PermissionItem PermissionItems::microphone(const std::string& detail, PermissionRequirement requirement,
    const PermissionStrings& strings, bool sandboxed)
{
    auto item = basicItem("microphone", "Microphone", detail, PlissaSymbol("mic"), TileTint::kivo, requirement, strings);
    // The desktop's microphone switch governs only sandboxed apps (its list
    // shows nothing else): outside a sandbox there is no place to send the user.
    if (sandboxed)
        item.destination = SettingsDestination::privacy(PrivacyAnchor::microphone);
    auto finding = std::make_shared<PermissionFinding>();
    item.finding = finding;
    const std::string noDevice = strings.lookup("No microphone");
    // The finding is captured as a shared pointer, so it still exists if the probe answers after
    // the item is gone.
    item.check = [finding, noDevice](std::function<void(PermissionStatus)> answer) {
        MicrophoneProbe::status([finding, noDevice, answer](PermissionStatus status) {
            // The sound server answers but has no source other than the
            // monitors of its outputs: there is no microphone to allow.
            if (status == PermissionStatus::missing)
                finding->set(noDevice, false);
            else
                finding->clear();
            answer(status);
        });
    };
    return item;
}

// The status comes from the devices in deviceFolder. Two of the probe's answers get their own
// text: denied becomes a hint about the account's group, unverifiable becomes "No camera".
PermissionItem PermissionItems::camera(const std::string& detail, PermissionRequirement requirement,
    const PermissionStrings& strings, const std::filesystem::path& deviceFolder, bool sandboxed)
{
    auto item = basicItem("camera", "Camera", detail, PlissaSymbol("video"), TileTint::graphite, requirement, strings);
    // As for the microphone: the desktop's camera switch lists sandboxed apps only.
    if (sandboxed)
        item.destination = SettingsDestination::privacy(PrivacyAnchor::camera);
    auto state = std::make_shared<PermissionRequestState>();
    auto finding = std::make_shared<PermissionFinding>();
    item.requestState = state;
    item.finding = finding;
    const std::string groupHint = strings.lookup("Your account may not use the camera: add it to the video group, then sign in again.");
    const std::string groupStatus = strings.lookup("Not in the video group");
    const std::string noDevice = strings.lookup("No camera");
    item.check = [deviceFolder, state, finding, groupHint, groupStatus, noDevice](std::function<void(PermissionStatus)> answer) {
        auto status = CameraProbe::status(deviceFolder);
        // Reset on each run, unlike in loginItem(): here the check itself writes the error, so a
        // hint from an earlier run must not outlive its cause.
        state->error.reset();
        finding->clear();
        if (status == PermissionStatus::denied) {
            // The device's rights decide, not a settings switch: only the
            // account's groups (changed by an administrator) can.
            state->error = groupHint;
            finding->set(groupStatus, false);
        } else if (status == PermissionStatus::unverifiable) {
            // No video device at all: there is nothing to verify or allow.
            status = PermissionStatus::missing;
            finding->set(noDevice, false);
        }
        answer(status);
    };
    return item;
}

}
