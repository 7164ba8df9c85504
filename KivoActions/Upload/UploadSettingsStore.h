#pragma once

#include "KivoActions/Upload/KeychainStore.h"
#include "KivoActions/Upload/UploadSettings.h"

#include <optional>
#include <string>
#include <utility>

namespace kivo {

class Defaults;

// Keeps the settings record in user defaults (key "uploadSettings", JSON bytes)
// and the secret access key in the keychain (account "secret-access-key").
// Calls block on the keychain; run them off the main thread.
struct UploadSettingsStore {
    std::optional<std::string> defaultsSuite;
    KeychainStore keychain;

    static constexpr const char* settingsKey = "uploadSettings";
    static constexpr const char* secretAccount = "secret-access-key";

    // The app's own defaults and keychain service.
    static const UploadSettingsStore& standard();
    // The family's shared suite and keychain group of an app group.
    static UploadSettingsStore shared(const std::string& appGroupIdentifier);

    // Never fails: nothing usable stored gives the default settings.
    UploadSettings load() const;
    // Writes the secret (or deletes it when blank), then the record. A keychain
    // failure (KeychainError) leaves the record as it was.
    void save(const UploadSettings& settings, const std::string& secret) const;
    std::optional<std::string> secret() const;
    std::optional<std::pair<UploadSettings, S3Configuration>> configuration() const;

private:
    Defaults& defaults() const;
};

}
