#pragma once

namespace kivo::VeskAppInfo {

// The application's identity on the desktop: its session-bus name (also the
// desktop entry's name and the icon's name), the object that answers
// org.freedesktop.Application, and the family's shared folder.
inline constexpr const char* applicationID = "dev.kivo.KivoVesk";
inline constexpr const char* objectPath = "/dev/kivo/KivoVesk";
inline constexpr const char* desktopEntry = "dev.kivo.KivoVesk.desktop";
inline constexpr const char* displayName = "Kivo Vesk";
inline constexpr const char* urlScheme = "kivovesk";
// The information-table value the family reads as "KivoSharedGroup".
inline constexpr const char* sharedGroup = "group.dev.kivo";
// The program's version as the project declares it ("0.1.0").
const char* version();

}
