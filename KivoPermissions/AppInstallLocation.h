#pragma once

#include <filesystem>
#include <string>

namespace kivo {

// Where the application runs from. `translocated`: from the temporary mount of an
// AppImage ($APPIMAGE set), which moves with every launch; `readOnlyVolume`: from a
// file system mounted read-only. Only `normal` lets the user hand the app to the desktop.
enum class AppInstallLocation : unsigned char { normal, translocated, readOnlyVolume };

namespace AppInstallLocations {
// The rule without touching the file system.
AppInstallLocation classify(bool runsFromAppImage, bool volumeIsReadOnly);
// statvfs of the path (ST_RDONLY; a failed call counts as writable) and $APPIMAGE.
AppInstallLocation forPath(const std::filesystem::path& path);
// The running program: $APPIMAGE when set, else the executable.
std::filesystem::path applicationPath();
AppInstallLocation forApplication();
inline bool isNormal(AppInstallLocation location) { return location == AppInstallLocation::normal; }
}

}
