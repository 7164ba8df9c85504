#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// The privacy places of the desktop's settings. Screen capture and full disk
// access have no panel on an X11 desktop; the rest do where the desktop has one.
enum class PrivacyAnchor : unsigned char { screenCapture, allFiles, accessibility, microphone, camera };

namespace PrivacyAnchors {
std::string_view rawValue(PrivacyAnchor anchor);
// Exact, case-sensitive.
std::optional<PrivacyAnchor> fromRawValue(std::string_view raw);
}

// A place in the desktop's settings that the setup sends the user to.
struct SettingsDestination {
    enum class Kind : unsigned char { privacy, notifications, keyboardShortcuts, loginItems };
    Kind kind = Kind::keyboardShortcuts;
    PrivacyAnchor anchor = PrivacyAnchor::screenCapture; // privacy only
    std::string appID;                                   // notifications only: the app's desktop id

    static SettingsDestination privacy(PrivacyAnchor anchor) { return { Kind::privacy, anchor, {} }; }
    static SettingsDestination notifications(std::string appID) { return { Kind::notifications, {}, std::move(appID) }; }
    static SettingsDestination keyboardShortcuts() { return { Kind::keyboardShortcuts, {}, {} }; }
    static SettingsDestination loginItems() { return { Kind::loginItems, {}, {} }; }

    bool isPrivacy() const { return kind == Kind::privacy; }
    friend bool operator==(const SettingsDestination& a, const SettingsDestination& b);
};

// The desktops whose settings program we know.
enum class SettingsDesktop : unsigned char { gnome, kde, other };

// One way to open a place: a program with its arguments, and the desktop entry
// that proves the panel is installed (starting a missing panel still "succeeds").
struct SettingsCommand {
    std::string program;
    std::vector<std::string> arguments;
    std::string panelEntry; // empty: the program alone is the place

    friend bool operator==(const SettingsCommand&, const SettingsCommand&) = default;
};

namespace DesktopSettingsTable {
// The desktop from XDG_CURRENT_DESKTOP, a colon-separated list ("ubuntu:GNOME").
SettingsDesktop desktop(std::string_view xdgCurrentDesktop);
// The commands that reach a place, in the order they are tried.
std::vector<SettingsCommand> commands(SettingsDesktop desktop, const SettingsDestination& destination);
// The settings program itself, the last resort.
std::optional<SettingsCommand> settingsApplication(SettingsDesktop desktop);
// The WM_CLASS names of the settings program's windows.
std::vector<std::string> windowClasses(SettingsDesktop desktop);
// Whether the place lists applications that a dragged desktop entry adds to.
// No Linux settings panel takes one today, so the companion shows no drag tile.
bool acceptsAppDrop(SettingsDesktop desktop, const SettingsDestination& destination);
// Where to go by hand when nothing could be opened (an English key of the strings).
std::string manualLocationKey(const SettingsDestination& destination);
}

// Opens places of the desktop's settings. Its effects are function values so that
// the choice runs without a desktop.
struct SettingsOpener {
    SettingsDesktop desktop = SettingsDesktop::other;
    // The program's full path when it is on PATH.
    std::function<std::optional<std::string>(const std::string& program)> findProgram;
    // Whether a desktop entry of that name is installed.
    std::function<bool(const std::string& entry)> panelExists;
    // Starts a program detached; true when it started.
    std::function<bool(const std::string& path, const std::vector<std::string>& arguments)> startDetached;

    // True when a place, or at least the settings program, was opened.
    bool open(const SettingsDestination& destination) const;
    // Whether open() has anything to start on this desktop: a place whose
    // program and panel are installed, or the settings program.
    bool canOpen(const SettingsDestination& destination) const;

    // The opener of this session: XDG_CURRENT_DESKTOP, PATH and XDG_DATA_DIRS.
    static SettingsOpener forSession();

private:
    bool reach(const SettingsDestination& destination, bool start) const;
};

// Whether a desktop entry is installed under the applications folder of one of
// the data folders ($XDG_DATA_HOME, then $XDG_DATA_DIRS).
bool desktopEntryInstalled(const std::string& entry);

}
