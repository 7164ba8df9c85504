#pragma once

#include "KivoPermissions/PermissionItem.h"
#include "KivoPermissions/PermissionProbes.h"
#include "Platform/PortalPermissionStore.h"

#include <QtDBus/QDBusConnection>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kivo {

class PermissionStrings;

// Ready-made items around the probes. Titles and error texts are looked up
// through `strings`; `detail` comes already localized.
namespace PermissionItems {

PermissionItem screenCapture(const std::string& detail, PermissionRequirement requirement, const PermissionStrings& strings,
    std::function<PermissionStatus()> probe = {});

// A Wayland session's screen row, "Screenshots": what the desktop's permission
// store holds for this app ("Allowed", "Asks once" the first time, "Refused").
// A refusal offers "Ask Again", which puts the entry back to asking; no
// screenshot portal at all says so and offers nothing. `read` and `askAgain`
// default to the session's permission store.
PermissionItem waylandScreenshots(const std::string& detail, PermissionRequirement requirement, const PermissionStrings& strings,
    std::function<std::optional<ScreenshotPermission>()> read = {}, std::function<bool()> askAgain = {});

// `grabsSucceeded` asks the hot-key registry whether its keys are held.
PermissionItem globalShortcuts(const std::string& detail, PermissionRequirement requirement,
    const PermissionStrings& strings, std::function<bool()> grabsSucceeded);

// On GNOME (`gnome`) a server that answers is not enough: the app's own switch
// must be on. Without any notification server the row says so and offers no
// settings (none could help).
PermissionItem notifications(const std::string& appID, const std::string& detail, PermissionRequirement requirement,
    const PermissionStrings& strings, QDBusConnection bus = QDBusConnection::sessionBus(), bool gnome = false);

// Writes the autostart entry `entryText` at `entry` when asked.
PermissionItem loginItem(const std::string& detail, PermissionRequirement requirement, const PermissionStrings& strings,
    std::optional<std::string> ctaTitle, std::filesystem::path entry, std::string entryText);

// Only inside a Flatpak sandbox: outside one there is nothing to grant, and no row.
std::optional<PermissionItem> fullDiskAccess(const std::string& detail, PermissionRequirement requirement,
    const PermissionStrings& strings, const std::filesystem::path& flatpakInfo = "/.flatpak-info");

// Each row says what is true of this machine: "No microphone" when the sound
// server has only output monitors, "No camera" without a video device, "Not in
// the video group" when the devices exist but the account may not open them;
// none of these offers "Open Settings". Only a sandboxed app has a settings
// place for them (the desktop's privacy switches list sandboxed apps only).
PermissionItem microphone(const std::string& detail, PermissionRequirement requirement, const PermissionStrings& strings,
    bool sandboxed = FullDiskAccessProbe::isSandboxed());
PermissionItem camera(const std::string& detail, PermissionRequirement requirement, const PermissionStrings& strings,
    const std::filesystem::path& deviceFolder = "/dev", bool sandboxed = FullDiskAccessProbe::isSandboxed());

}

}
