#pragma once

#include "KivoInteraction/HotKey.h"

#include <optional>
#include <string>
#include <vector>

namespace kivo {

// One of GNOME's custom keyboard shortcuts (Settings > Keyboard > Custom
// Shortcuts): a command that the desktop runs when its key is pressed. The
// desktop keeps them as a list of settings paths, each holding a name, a
// command line and a key.
struct GnomeCustomShortcut {
    std::string path;    // "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/NAME/"
    std::string name;    // shown in GNOME's Settings
    std::string command; // a command line, split by the desktop as a shell would (no shell runs it)
    std::string binding; // a GNOME accelerator ("<Primary><Shift>4"), empty when none

    bool operator==(const GnomeCustomShortcut&) const = default;
};

// GNOME's custom shortcuts, read and written through GSettings. The entries
// this program writes live under paths of their own ("kivo-vesk-" and the
// verb), so writing ours again replaces only ours, and removing ours leaves
// every shortcut the user made as it was. Nothing here runs without the user's
// explicit request: callers write only on a button the user pressed.
namespace GnomeCustomShortcuts {

inline constexpr const char* listSchema = "org.gnome.settings-daemon.plugins.media-keys";
inline constexpr const char* entrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";

// Whether GNOME's schemas are installed (looked up first: opening a schema
// that is not installed aborts the process).
bool isAvailable();

// Every custom shortcut, in the desktop's order; none when the schemas are
// not installed.
std::optional<std::vector<GnomeCustomShortcut>> read();

// The path of our entry for a verb ("capture-area").
std::string pathFor(const std::string& verb);
bool isOurs(const GnomeCustomShortcut& shortcut);

// The GNOME accelerator of a hot key ("<Primary><Shift>4"); empty for a key
// without an X key symbol.
std::string accelerator(const HotKey& key);
// A command line the desktop splits back into exactly these arguments.
std::string commandLine(const std::vector<std::string>& arguments);

// Writes `ours` (paths from pathFor) in place of every earlier entry of ours,
// keeping the user's entries and their order. False when the schemas are
// missing or the desktop's settings refused a value; then nothing of the list
// was changed.
bool replaceOurs(const std::vector<GnomeCustomShortcut>& ours);
// Removes our entries (and their stored values); the user's stay.
bool removeOurs();

// Points every function above at a private store instead of the desktop's:
// a folder of compiled schemas and the key file that GLib's key-file backend
// keeps (what `gsettings` writes with GSETTINGS_BACKEND=keyfile). Each call
// then reads the file anew, so what another process wrote is always seen.
// Empty arguments: the desktop's own settings again. Process-wide; for tests,
// which cannot change GLib's default store once a process has used it.
void useSettingsStoreForTesting(const std::string& schemaFolder, const std::string& keyFile);

}

}
