#pragma once

#include <optional>
#include <string>

namespace kivo {

class Defaults;
struct SharedContainer;

// Once per installation, at launch, before anything reads the settings: the
// preferences another app of the family left for this one in the shared
// container ("migration/vesk-v1.plist", written under "migration.lock") are
// copied into the app's own, never over a value the app already holds. Runs
// under the family's migration lock; any failure sets
// "vesk.migration.importFailed.v1", logs one line and copies nothing, and the
// next launch tries again. Never throws.
void importSharedSettings(Defaults& defaults, const std::string& groupIdentifier);

// The import itself, while the lock is held; throws on any failure, always
// before the first value is copied.
void importSharedSettingsBody(Defaults& defaults, const SharedContainer& container);

// The notice the settings window shows while the import failed or the family's
// own migration reported a part it could not finish ("migration.issue.v1" in
// the shared suite). `sharedSuite` none: the suite named by `groupIdentifier`
// (none when that is empty).
std::optional<std::string> settingsMigrationNotice(
    Defaults& defaults, Defaults* sharedSuite, const std::string& groupIdentifier);

namespace VeskSettingsImportKeys {
inline constexpr const char* done = "migration.veskImport.v1";
inline constexpr const char* failed = "vesk.migration.importFailed.v1";
inline constexpr const char* requiresOnboarding = "vesk.migration.requiresOnboarding.v1";
inline constexpr const char* wasEnabled = "vesk.migration.wasEnabled.v1";
inline constexpr const char* previousFolder = "vesk.migration.previousFolder.v1";
}

}
