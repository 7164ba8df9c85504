#pragma once

#include "PlissaCore/PlissaAccessibilitySettings.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kivo {

// Reads the desktop's own motion setting. GNOME keeps it in GSettings
// (`org.gnome.desktop.interface` `enable-animations`); KDE in kdeglobals
// (`[KDE] AnimationDurationFactor`, 0 meaning no animations). Neither desktop
// has a transparency setting, so that one is always left unanswered.
namespace DesktopAccessibilityReader {

// The preferences of the desktop named by XDG_CURRENT_DESKTOP: KDE's file
// for a KDE session, GSettings otherwise.
DesktopAccessibilityPreferences read();

// One boolean GSettings key, or none when the schema or the key is not
// installed (opening a missing schema would abort the process, so it is
// looked up in the default schema source first).
std::optional<bool> gsettingsBoolean(const std::string& schemaId, const std::string& key);

// The `[KDE] AnimationDurationFactor` of a kdeglobals file, or none when the
// file or the key is missing or not a number.
std::optional<double> kdeAnimationDurationFactor(const std::filesystem::path& kdeglobals);

// $XDG_CONFIG_HOME/kdeglobals, or ~/.config/kdeglobals.
std::filesystem::path userKdeglobals();

}

}
