/*
 * Maps a place in the desktop's settings to the commands that open it on GNOME or KDE, and starts
 * the first one that works. The command tables are pure functions of the desktop and the
 * destination. SettingsOpener walks their commands in order and reaches the system only through
 * its function values, which forSession fills from the process environment, the executable search
 * path and the installed desktop entries. Opening and asking whether something can be opened share
 * one walk, so both apply the same program and panel checks.
 */
#include "KivoPermissions/SettingsDestination.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringList>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace kivo {

namespace {

// Both directions of PrivacyAnchors read this one table. An anchor without a row would get an
// empty name and could not be parsed back, so a new anchor needs a row here as well as a case in
// the switches below.
constexpr std::array<std::pair<PrivacyAnchor, std::string_view>, 5> privacyAnchorNames { {
    { PrivacyAnchor::screenCapture, "Privacy_ScreenCapture" },
    { PrivacyAnchor::allFiles, "Privacy_AllFiles" },
    { PrivacyAnchor::accessibility, "Privacy_Accessibility" },
    { PrivacyAnchor::microphone, "Privacy_Microphone" },
    { PrivacyAnchor::camera, "Privacy_Camera" },
} };

SettingsCommand gnomePanel(const char* panel)
{
    // For "keyboard" this gives the argument "keyboard" and the entry
    // "gnome-keyboard-panel.desktop", which reach() requires to be installed before it starts the
    // program.
    return { "gnome-control-center", { panel }, std::string("gnome-") + panel + "-panel.desktop" };
}

SettingsCommand kdeModule(const char* module)
{
    // Here the entry is the module's own name: "kcm_keys" is both the argument and, as
    // "kcm_keys.desktop", the proof that the module is there.
    return { "systemsettings", { module }, std::string(module) + ".desktop" };
}

// An empty result means that the place has no panel of its own on GNOME; reach() then goes
// straight on to the plain settings program.
std::vector<SettingsCommand> gnomeCommands(const SettingsDestination& destination)
{
    using Kind = SettingsDestination::Kind;
    switch (destination.kind) {
    case Kind::privacy:
        switch (destination.anchor) {
        case PrivacyAnchor::accessibility: return { gnomePanel("keyboard") };
        case PrivacyAnchor::microphone: return { gnomePanel("microphone") };
        case PrivacyAnchor::camera: return { gnomePanel("camera") };
        // A sandboxed app's file access is shown with the app's other permissions.
        case PrivacyAnchor::allFiles: return { gnomePanel("applications") };
        case PrivacyAnchor::screenCapture: return {};
        }
        return {};
    case Kind::notifications: return { gnomePanel("notifications") };
    case Kind::keyboardShortcuts: return { gnomePanel("keyboard") };
    case Kind::loginItems:
        // Two alternatives in order: the second is tried only when the first has no program, no
        // desktop entry, or fails to start.
        return { { "gnome-session-properties", {}, "gnome-session-properties.desktop" },
            { "gnome-tweaks", {}, "org.gnome.tweaks.desktop" } };
    }
    // Reached only with a kind outside the enumerators; such a value is handled like a place
    // without a panel.
    return {};
}

std::vector<SettingsCommand> kdeCommands(const SettingsDestination& destination)
{
    using Kind = SettingsDestination::Kind;
    switch (destination.kind) {
    case Kind::privacy:
        switch (destination.anchor) {
        case PrivacyAnchor::accessibility: return { kdeModule("kcm_keys") };
        case PrivacyAnchor::microphone: return { kdeModule("kcm_pulseaudio") };
        case PrivacyAnchor::allFiles: return { kdeModule("kcm_flatpak") };
        // Neither place has a module here, so the user lands in the settings program itself and
        // needs the text of manualLocationKey to go further.
        case PrivacyAnchor::camera:
        case PrivacyAnchor::screenCapture: return {};
        }
        return {};
    case Kind::notifications: return { kdeModule("kcm_notifications") };
    case Kind::keyboardShortcuts: return { kdeModule("kcm_keys") };
    case Kind::loginItems: return { kdeModule("kcm_autostart") };
    }
    return {};
}

}

// The returned view points into string literals, so it stays valid for the whole run. A value
// without a row gives an empty view.
std::string_view PrivacyAnchors::rawValue(PrivacyAnchor anchor)
{
    for (const auto& [value, name] : privacyAnchorNames)
        if (value == anchor)
            return name;
    return {};
}

std::optional<PrivacyAnchor> PrivacyAnchors::fromRawValue(std::string_view raw)
{
    for (const auto& [value, name] : privacyAnchorNames)
        if (name == raw)
            return value;
    return std::nullopt;
}

// The anchor and the app id count only for the kinds that use them: two keyboardShortcuts
// destinations are equal even if their anchors differ.
bool operator==(const SettingsDestination& a, const SettingsDestination& b)
{
    if (a.kind != b.kind)
        return false;
    if (a.kind == SettingsDestination::Kind::privacy)
        return a.anchor == b.anchor;
    if (a.kind == SettingsDestination::Kind::notifications)
        return a.appID == b.appID;
    return true;
}

// Names are compared exactly and the first known one wins, so "KDE:GNOME" is KDE.
SettingsDesktop DesktopSettingsTable::desktop(std::string_view xdgCurrentDesktop)
{
    std::size_t start = 0;
    while (start <= xdgCurrentDesktop.size()) {
        // At the last name find() returns npos, and the cap at the size is what ends the loop:
        // npos + 1 would wrap to 0 and start over. "ubuntu:GNOME" gives the ranges 0 to 6 and 7 to
        // 12; had the second been unknown, start would become 13, past the size of 12.
        const std::size_t end = std::min(xdgCurrentDesktop.find(':', start), xdgCurrentDesktop.size());
        const std::string_view name = xdgCurrentDesktop.substr(start, end - start);
        if (name == "GNOME" || name == "GNOME-Classic" || name == "GNOME-Flashback")
            return SettingsDesktop::gnome;
        if (name == "KDE")
            return SettingsDesktop::kde;
        start = end + 1;
    }
    return SettingsDesktop::other;
}

std::vector<SettingsCommand> DesktopSettingsTable::commands(SettingsDesktop desktop, const SettingsDestination& destination)
{
    switch (desktop) {
    case SettingsDesktop::gnome: return gnomeCommands(destination);
    case SettingsDesktop::kde: return kdeCommands(destination);
    case SettingsDesktop::other: return {};
    }
    return {};
}

std::optional<SettingsCommand> DesktopSettingsTable::settingsApplication(SettingsDesktop desktop)
{
    switch (desktop) {
    case SettingsDesktop::gnome: return SettingsCommand { "gnome-control-center", {}, {} };
    case SettingsDesktop::kde: return SettingsCommand { "systemsettings", {}, {} };
    case SettingsDesktop::other: return std::nullopt;
    }
    return std::nullopt;
}

// SettingsWindowGeometry::matchesClass compares these exactly, so a class that differs only in
// case needs its own entry. The GNOME list also covers the two programs of the login items.
std::vector<std::string> DesktopSettingsTable::windowClasses(SettingsDesktop desktop)
{
    switch (desktop) {
    case SettingsDesktop::gnome: return { "gnome-control-center", "Gnome-control-center", "Gnome-session-properties", "Gnome-tweaks" };
    case SettingsDesktop::kde: return { "systemsettings", "kcmshell5" };
    case SettingsDesktop::other: return {};
    }
    return {};
}

bool DesktopSettingsTable::acceptsAppDrop(SettingsDesktop, const SettingsDestination&)
{
    return false;
}

// Falls back to a general sentence, so the caller has something to show for every destination.
std::string DesktopSettingsTable::manualLocationKey(const SettingsDestination& destination)
{
    using Kind = SettingsDestination::Kind;
    switch (destination.kind) {
    case Kind::privacy:
        switch (destination.anchor) {
        case PrivacyAnchor::accessibility: return "Open Settings, then Keyboard, and free the shortcut keys.";
        case PrivacyAnchor::microphone: return "Open Settings, then Privacy, then Microphone.";
        case PrivacyAnchor::camera: return "Open Settings, then Privacy, then Camera.";
        case PrivacyAnchor::allFiles: return "Open Settings, then Applications, and allow access to your files.";
        case PrivacyAnchor::screenCapture: return "Open your desktop's settings.";
        }
        break;
    case Kind::notifications: return "Open Settings, then Notifications.";
    case Kind::keyboardShortcuts: return "Open Settings, then Keyboard, and free the shortcut keys.";
    case Kind::loginItems: return "Add the app to your desktop's startup applications.";
    }
    return "Open your desktop's settings.";
}

bool SettingsOpener::open(const SettingsDestination& destination) const
{
    return reach(destination, true);
}

bool SettingsOpener::canOpen(const SettingsDestination& destination) const
{
    return reach(destination, false);
}

bool SettingsOpener::reach(const SettingsDestination& destination, bool start) const
{
    // An unset function value counts as a failed check, so an opener without findProgram reaches
    // nothing instead of throwing on an empty std::function.
    const auto tryCommand = [this, start](const SettingsCommand& command) {
        const auto path = findProgram ? findProgram(command.program) : std::nullopt;
        if (!path)
            return false;
        if (!command.panelEntry.empty() && !(panelExists && panelExists(command.panelEntry)))
            return false;
        // When only asked, the walk stops here: a found program and panel are enough for a yes,
        // and nothing is started.
        return !start || (startDetached && startDetached(*path, command.arguments));
    };
    // A command that fails to start does not end the walk; the next one gets its turn, and the
    // plain settings program comes last.
    for (const auto& command : DesktopSettingsTable::commands(desktop, destination))
        if (tryCommand(command))
            return true;
    const auto application = DesktopSettingsTable::settingsApplication(desktop);
    return application && tryCommand(*application);
}

bool desktopEntryInstalled(const std::string& entry)
{
    // The entry is a bare file name. A slash could lead out of the applications folder, and an
    // empty name would stand for the folder itself.
    if (entry.empty() || entry.find('/') != std::string::npos)
        return false;
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString& folder : folders) {
        std::error_code error;
        // The overload with an error code makes a missing or unreadable folder count as not found,
        // so the search goes on with the next folder instead of throwing.
        if (std::filesystem::is_regular_file(std::filesystem::path(folder.toStdString()) / "applications" / entry, error))
            return true;
    }
    return false;
}

SettingsOpener SettingsOpener::forSession()
{
    SettingsOpener opener;
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    // getenv returns null for an unset variable, and a string_view must not be built from null.
    opener.desktop = DesktopSettingsTable::desktop(current ? current : "");
    opener.findProgram = [](const std::string& program) -> std::optional<std::string> {
        const QString path = QStandardPaths::findExecutable(QString::fromStdString(program));
        if (path.isEmpty())
            return std::nullopt;
        return path.toStdString();
    };
    opener.panelExists = desktopEntryInstalled;
    // The arguments go over as a list without a shell, so they need no quoting. None of these
    // functions captures anything, so the opener can be copied and kept freely.
    opener.startDetached = [](const std::string& path, const std::vector<std::string>& arguments) {
        QStringList list;
        for (const auto& argument : arguments)
            list << QString::fromStdString(argument);
        return QProcess::startDetached(QString::fromStdString(path), list);
    };
    return opener;
}

}
