#pragma once

#include "KivoInteraction/HotKey.h"
#include "KivoVeskApp/CaptureFlow/VeskFeatureTypes.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// The keys the desktop's own screenshot tool holds, read from the desktop's
// settings: GNOME's org.gnome.shell.keybindings (screenshot, screenshot-window,
// show-screenshot-ui), KDE's kglobalshortcutsrc (Spectacle's section). Read
// anew at every call. None when the desktop's settings cannot be read.
namespace DesktopScreenshotKeys {

// GNOME accelerators ("<Shift>Print", "<Primary><Shift>4") and KDE/Qt texts
// ("Meta+Shift+Print") to our hot keys; none for a key we have no code for.
std::optional<HotKey> fromGnomeAccelerator(const std::string& accelerator);
std::optional<HotKey> fromKdeShortcut(const std::string& shortcut);

// The schema is looked up in the default schema source first: opening a schema
// that is not installed would abort the process.
std::optional<std::vector<HotKey>> readGnome(const std::string& schema = "org.gnome.shell.keybindings");
std::optional<std::vector<HotKey>> readKde(const std::filesystem::path& file);

// By $XDG_CURRENT_DESKTOP: GNOME, KDE, or none (no desktop tool known: no keys).
std::optional<std::vector<HotKey>> readCurrentDesktop();

// Whether any of the keys is one the desktop's screenshot tool holds.
VeskShortcutState state(const std::vector<HotKey>& keys);

}

}
