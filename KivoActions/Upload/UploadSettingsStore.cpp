/*
 * Splits the upload settings over two places: a JSON record in user defaults and the secret in the
 * keychain. Both factories build the same plain value and differ only in the suite and the
 * keychain service, so all reads and writes share one path. Loading falls back to default
 * settings, while configuration() joins both halves and gives nothing unless a secret is stored
 * and the settings accept it.
 */
#include "KivoActions/Upload/UploadSettingsStore.h"

#include "Platform/BoundedJson.h"
#include "Platform/Defaults.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

namespace kivo {

namespace {
constexpr const char* familyIdentifierPrefix = "dev.kivo";
}

const UploadSettingsStore& UploadSettingsStore::standard()
{
    static const UploadSettingsStore store { std::nullopt, KeychainStore { std::string(Defaults::standardSuiteName) + ".upload", std::nullopt } };
    return store;
}

UploadSettingsStore UploadSettingsStore::shared(const std::string& appGroupIdentifier)
{
    return UploadSettingsStore { appGroupIdentifier, KeychainStore { std::string(familyIdentifierPrefix) + ".kivo.upload", appGroupIdentifier } };
}

Defaults& UploadSettingsStore::defaults() const
{
    if (defaultsSuite) {
        try {
            // Suites are opened once and kept for the process.
            static std::mutex lock;
            // The map's shared pointers keep each suite alive, so the reference returned here
            // stays valid after the lock is released. An entry left null by a failed opening is
            // tried again on the next call.
            static std::map<std::string, std::shared_ptr<Defaults>> opened;
            std::lock_guard guard(lock);
            auto& suite = opened[*defaultsSuite];
            if (!suite)
                suite = Defaults::suite(*defaultsSuite);
            if (suite)
                return *suite;
        } catch (const std::exception&) {
            // A suite that cannot be opened gives way to the standard defaults.
        }
    }
    return Defaults::standard();
}

UploadSettings UploadSettingsStore::load() const
{
    auto data = defaults().dataValue(settingsKey);
    if (!data)
        return UploadSettings {};
    try {
        return UploadSettings::fromJson(parseBoundedJson(std::string_view(reinterpret_cast<const char*>(data->data()), data->size())));
    } catch (const std::exception&) {
        return UploadSettings {};
    }
}

void UploadSettingsStore::save(const UploadSettings& settings, const std::string& secret) const
{
    // The keychain step comes first because an exception from it skips setData below, so a new
    // record is not stored beside an old secret.
    const std::string trimmed = trimmedText(secret);
    if (!trimmed.empty())
        keychain.write(trimmed, secretAccount);
    else
        keychain.remove(secretAccount);
    const std::string encoded = settings.encode();
    defaults().setData(settingsKey, Defaults::Data(encoded.begin(), encoded.end()));
}

std::optional<std::string> UploadSettingsStore::secret() const
{
    return keychain.read(secretAccount);
}

std::optional<std::pair<UploadSettings, S3Configuration>> UploadSettingsStore::configuration() const
{
    UploadSettings settings = load();
    auto stored = secret();
    if (!stored)
        return std::nullopt;
    // Only settings errors turn into an empty result; an exception from reading the keychain above
    // reaches the caller.
    try {
        return std::make_pair(settings, settings.s3Configuration(*stored));
    } catch (const UploadSettingsError&) {
        return std::nullopt;
    }
}

}
