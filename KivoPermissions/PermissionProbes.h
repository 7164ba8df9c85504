#pragma once

#include "KivoPermissions/PermissionItem.h"

#include <QtDBus/QDBusConnection>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kivo {

// Each probe asks the Linux desktop the real question behind one permission and
// answers with a PermissionStatus. Asynchronous probes answer on the main thread.

// Screen capture: X11 grants it to every client that can open the display, so
// the answer is whether a 1x1 image of the root window can be read.
namespace ScreenCaptureProbe {
PermissionStatus status(); // granted, or unverifiable without an X display
}

// Global shortcuts: the hot-key grabs succeeded, or another program holds the keys.
namespace GlobalShortcutsProbe {
inline PermissionStatus status(bool grabsSucceeded)
{
    return grabsSucceeded ? PermissionStatus::granted : PermissionStatus::missing;
}
}

// Notifications: a notification server answers GetServerInformation on the session bus.
namespace NotificationProbe {
inline constexpr const char* service = "org.freedesktop.Notifications";
// granted when it answers, missing when no server owns the name, unverifiable on
// any other error or when it does not answer within the timeout.
void status(const QDBusConnection& bus, std::chrono::milliseconds timeout, std::function<void(PermissionStatus)> answer);
// GNOME keeps a switch per application: the relocatable schema
// org.gnome.desktop.notifications.application at the app's path.
std::string gnomeApplicationPath(const std::string& appID);
// The app's `enable` switch through `gsettings`: none when GNOME's schema is not
// installed or the tool fails.
void gnomeApplicationEnabled(const std::string& appID, std::function<void(std::optional<bool>)> answer);
}

// Open at login: an XDG autostart entry for the app.
namespace LoginItemProbe {
// $XDG_CONFIG_HOME/autostart/<appID>.desktop (~/.config without the variable).
std::filesystem::path autostartPath(const std::string& appID);
// missing without the entry or when it is disabled (Hidden=true,
// X-GNOME-Autostart-enabled=false); granted when it is enabled; unverifiable when unreadable.
PermissionStatus status(const std::filesystem::path& entry);
// The entry that starts `program` at login.
std::string entryText(const std::string& appName, const std::filesystem::path& program);
// Writes the entry (staged, then renamed into place); throws std::filesystem::filesystem_error.
void registerEntry(const std::filesystem::path& entry, const std::string& text);
// Removes the entry; a missing one is not an error.
void unregisterEntry(const std::filesystem::path& entry);
}

// Full disk access: only a Flatpak sandbox limits the files an app may read. Its
// permissions are in /.flatpak-info: the [Context] filesystems list.
namespace FullDiskAccessProbe {
inline constexpr const char* flatpakInfoPath = "/.flatpak-info";
bool isSandboxed(const std::filesystem::path& flatpakInfo = flatpakInfoPath);
// granted outside a sandbox or with "host" or "home" in the filesystems list,
// missing otherwise, unverifiable when the file cannot be read.
PermissionStatus status(const std::filesystem::path& flatpakInfo = flatpakInfoPath);
}

// Camera: a video device that this user may open.
namespace CameraProbe {
// granted when a /dev/video* device is readable and writable, denied when the
// devices exist but none is (the `video` group), unverifiable without any.
PermissionStatus status(const std::filesystem::path& deviceFolder = "/dev");
}

// Microphone: a PulseAudio (or PipeWire) server answers and has a source.
namespace MicrophoneProbe {
// The answer from `pactl list short sources`: granted with a source that is not a
// monitor, missing with none, unverifiable when pactl fails.
PermissionStatus statusFromSourceList(bool pactlSucceeded, const std::string& output);
void status(std::function<void(PermissionStatus)> answer);
}

}
