#pragma once

#include "KivoPermissions/PermissionItem.h"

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

// `grabsSucceeded` asks the hot-key registry whether its keys are held.
PermissionItem globalShortcuts(const std::string& detail, PermissionRequirement requirement,
    const PermissionStrings& strings, std::function<bool()> grabsSucceeded);

// On GNOME (`gnome`) a server that answers is not enough: the app's own switch must be on.
PermissionItem notifications(const std::string& appID, const std::string& detail, PermissionRequirement requirement,
    const PermissionStrings& strings, QDBusConnection bus = QDBusConnection::sessionBus(), bool gnome = false);

// Writes the autostart entry `entryText` at `entry` when asked.
PermissionItem loginItem(const std::string& detail, PermissionRequirement requirement, const PermissionStrings& strings,
    std::optional<std::string> ctaTitle, std::filesystem::path entry, std::string entryText);

// Only inside a Flatpak sandbox: outside one there is nothing to grant, and no row.
std::optional<PermissionItem> fullDiskAccess(const std::string& detail, PermissionRequirement requirement,
    const PermissionStrings& strings, const std::filesystem::path& flatpakInfo = "/.flatpak-info");

PermissionItem microphone(const std::string& detail, PermissionRequirement requirement, const PermissionStrings& strings);
PermissionItem camera(const std::string& detail, PermissionRequirement requirement, const PermissionStrings& strings,
    const std::filesystem::path& deviceFolder = "/dev");

}

}
