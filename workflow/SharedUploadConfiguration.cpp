/*
 * Keeps the upload configuration as one JSON row with a revision number, and the secret apart from
 * it in a secret store. Reads decode the row and, with private defaults on, lay the values from
 * Defaults over it; the two save methods write the row and copy the result back to Defaults.
 * Changes run in a store transaction that reads the row afresh before writing it. Saves demand the
 * revision the caller last saw, while the legacy imports go by the pending marks in the row, which
 * a save clears.
 */
#include "workflow/SharedUploadConfiguration.h"

#include "Platform/BoundedJson.h"
#include "Platform/Defaults.h"
#include "Platform/JsonWriter.h"
#include "workflow/SharedContainer.h"
#include "workflow/StepKey.h"
#include "workflow/WorkflowNotificationCenter.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

using nlohmann::json;
constexpr const char* secretAccount = "secret-access-key";

}

// The upload and filebin names are stored in legacyConfigurationPending, so a changed spelling
// would no longer match rows already written.
const char* rawValue(MigrationComponent component)
{
    switch (component) {
    case MigrationComponent::upload: return "upload";
    case MigrationComponent::filebin: return "filebin";
    case MigrationComponent::secret: return "secret";
    case MigrationComponent::veskPayload: return "veskPayload";
    }
    return "";
}

std::optional<MigrationComponent> migrationComponentFromRaw(const std::string& raw)
{
    // Matching goes through rawValue, so both directions share one spelling; "Upload" with a
    // capital gives nothing.
    for (auto c : { MigrationComponent::upload, MigrationComponent::filebin, MigrationComponent::secret,
             MigrationComponent::veskPayload })
        if (raw == rawValue(c))
            return c;
    return std::nullopt;
}

std::optional<std::string> KeychainSecretStore::read()
{
    return m_keychain.read(secretAccount);
}

void KeychainSecretStore::replace(const std::string& secret)
{
    // Whitespace at both ends is dropped before storing, so a pasted "abc" with a trailing line
    // break is kept as "abc".
    std::string trimmed = QString::fromStdString(secret).trimmed().toStdString();
    if (trimmed.empty())
        m_keychain.remove(secretAccount);
    else
        m_keychain.write(trimmed, secretAccount);
}

std::string SharedUploadConfiguration::Snapshot::encode() const
{
    json out = { { "settings", settings.toJson() }, { "revision", revision },
        { "filebin", { { "removeLocation", filebin.removeLocation }, { "askBeforeUploading", filebin.askBeforeUploading } } } };
    // An unset mark is left out, and decode reads a missing key and a null alike as unset.
    if (legacySecretPending)
        out["legacySecretPending"] = *legacySecretPending;
    if (legacyConfigurationPending)
        out["legacyConfigurationPending"] = *legacyConfigurationPending;
    JsonWriteOptions options;
    options.escapeSlashes = true;
    return writeJson(out, options);
}

SharedUploadConfiguration::Snapshot SharedUploadConfiguration::Snapshot::decode(const std::string& text)
{
    json object = parseBoundedJson(text);
    Snapshot s;
    s.settings = UploadSettings::fromJson(object.at("settings"));
    // get would quietly cut a float down, so 2.5 would pass for revision 2 without this check.
    if (!object.at("revision").is_number_integer())
        throw std::invalid_argument("revision is not an integer");
    s.revision = object.at("revision").get<std::int64_t>();
    const json& filebin = object.at("filebin");
    s.filebin.removeLocation = filebin.at("removeLocation").get<bool>();
    s.filebin.askBeforeUploading = filebin.at("askBeforeUploading").get<bool>();
    if (auto it = object.find("legacySecretPending"); it != object.end() && !it->is_null())
        s.legacySecretPending = it->get<bool>();
    if (auto it = object.find("legacyConfigurationPending"); it != object.end() && !it->is_null())
        s.legacyConfigurationPending = it->get<std::vector<std::string>>();
    return s;
}

SharedUploadConfiguration::SharedUploadConfiguration(std::shared_ptr<WorkflowStore> store,
    std::shared_ptr<WorkflowSecretStore> secrets, bool privateDefaults, std::shared_ptr<Defaults> defaults)
    : m_store(std::move(store))
    , m_secrets(std::move(secrets))
    , m_privateDefaults(privateDefaults)
    , m_defaults(std::move(defaults))
{
}

std::shared_ptr<SharedUploadConfiguration> SharedUploadConfiguration::shared(const std::string& groupIdentifier)
{
    // The container comes first: it creates the folder the database file lies in, and a bad
    // identifier throws here before a store is made.
    SharedContainer container(groupIdentifier);
    auto store = std::make_shared<WorkflowStore>(container.databaseURL());
    KeychainStore keychain { std::string(WorkflowNotificationCenter::familyPrefix) + ".kivo.upload", groupIdentifier };
    return std::make_shared<SharedUploadConfiguration>(store, std::make_shared<KeychainSecretStore>(keychain));
}

Defaults* SharedUploadConfiguration::defaults()
{
    return m_defaults ? m_defaults.get() : &Defaults::standard();
}

// The revision and the pending marks stay as stored. Settings are replaced only when Defaults
// holds some, while the two filebin flags come from Defaults alone, with true for a missing one.
SharedUploadConfiguration::Snapshot SharedUploadConfiguration::overlay(Snapshot snapshot)
{
    if (!m_privateDefaults)
        return snapshot;
    Defaults* d = defaults();
    if (auto data = d->dataValue("uploadSettings"))
        snapshot.settings = UploadSettings::fromJson(parseBoundedJson(std::string_view(reinterpret_cast<const char*>(data->data()), data->size())));
    snapshot.filebin.removeLocation = d->boolValue("filebin.removeLocation").value_or(true);
    snapshot.filebin.askBeforeUploading = d->boolValue("filebin.askBeforeUploading").value_or(true);
    return snapshot;
}

SharedUploadConfiguration::Snapshot SharedUploadConfiguration::snapshot()
{
    std::optional<std::string> payload;
    {
        std::lock_guard guard(m_store->lock());
        payload = m_store->configurationPayload();
    }
    return overlay(payload ? Snapshot::decode(*payload) : Snapshot {});
}

// Queries directly, for use inside a transaction body, where snapshot would take the store's lock
// itself. An absent row gives a default Snapshot with revision 0.
SharedUploadConfiguration::Snapshot SharedUploadConfiguration::readInTransaction()
{
    auto rows = m_store->execute("SELECT payload FROM configuration WHERE id=1");
    return overlay(rows.empty() ? Snapshot {} : Snapshot::decode(rows[0][0]));
}

void SharedUploadConfiguration::write(const Snapshot& snapshot)
{
    m_store->execute("INSERT INTO configuration(id,payload) VALUES(1,?) ON CONFLICT(id) DO UPDATE SET payload=excluded.payload",
        { snapshot.encode() });
}

// overlay reads these same three keys, so without this copy the older values in Defaults would
// hide a save on the next read.
void SharedUploadConfiguration::mirror(const Snapshot& snapshot)
{
    if (!m_privateDefaults)
        return;
    Defaults* d = defaults();
    std::string bytes = canonicalSettingsJson(snapshot.settings);
    d->setData("uploadSettings", Defaults::Data(bytes.begin(), bytes.end()));
    d->setBool("filebin.removeLocation", snapshot.filebin.removeLocation);
    d->setBool("filebin.askBeforeUploading", snapshot.filebin.askBeforeUploading);
}

void SharedUploadConfiguration::save(const UploadSettings& settings, const std::string& secret,
    std::int64_t expectedRevision, std::optional<FilebinPreferences> filebin)
{
    m_store->transaction([&] {
        Snapshot current = readInTransaction();
        // With revision 4 stored, a caller passing 4 writes 5, and a second caller still holding 4
        // then gets staleRevision. The check stands before the secret is replaced, so a stale save
        // leaves the secret as it was.
        if (current.revision != expectedRevision)
            throw WorkflowError(WorkflowError::Case::staleRevision);
        m_secrets->replace(secret);
        Snapshot next = current;
        next.settings = settings;
        next.revision = expectedRevision + 1;
        if (filebin)
            next.filebin = *filebin;
        // Values saved here outrank legacy ones: with both marks cleared and the revision above 0,
        // the two import methods return without writing.
        next.legacySecretPending = false;
        next.legacyConfigurationPending.reset();
        write(next);
        mirror(next);
    });
}

void SharedUploadConfiguration::saveFilebin(const FilebinPreferences& filebin, std::int64_t expectedRevision)
{
    m_store->transaction([&] {
        Snapshot current = readInTransaction();
        if (current.revision != expectedRevision)
            throw WorkflowError(WorkflowError::Case::staleRevision);
        Snapshot next = current;
        next.filebin = filebin;
        next.revision = expectedRevision + 1;
        // A filebin save ends the legacy imports too; the settings are carried over from current
        // and the secret is not touched.
        next.legacySecretPending = false;
        next.legacyConfigurationPending.reset();
        write(next);
        mirror(next);
    });
}

std::vector<MigrationComponent> SharedUploadConfiguration::pendingLegacyComponents()
{
    Snapshot s = snapshot();
    // The row may already exist at revision 0, because importLegacySecret writes one without
    // raising the revision.
    if (s.revision == 0)
        return { MigrationComponent::upload, MigrationComponent::filebin };
    std::vector<MigrationComponent> out;
    for (const auto& name : s.legacyConfigurationPending.value_or(std::vector<std::string> {}))
        if (auto c = migrationComponentFromRaw(name))
            out.push_back(*c);
    return out;
}

// With revision 0 and only upload in components, pending starts as upload and filebin, and the row
// is written with filebin remaining and revision 1. Repeating the call finds nothing to apply and
// returns without writing.
void SharedUploadConfiguration::importLegacyConfiguration(const std::optional<UploadSettings>& settings,
    const std::optional<FilebinPreferences>& filebin, const std::vector<MigrationComponent>& components)
{
    m_store->transaction([&] {
        Snapshot current = readInTransaction();
        Snapshot next = current;
        std::vector<std::string> pending;
        if (current.revision == 0) {
            pending = { "upload", "filebin" };
            // The revision leaves 0 below, and from then on importLegacySecret runs only if this
            // mark is true.
            next.legacySecretPending = true;
        } else {
            pending = current.legacyConfigurationPending.value_or(std::vector<std::string> {});
        }
        std::vector<std::string> applied;
        for (auto c : components)
            if (std::find(pending.begin(), pending.end(), rawValue(c)) != pending.end())
                applied.push_back(rawValue(c));
        if (applied.empty())
            return;
        auto has = [&](const char* name) { return std::find(applied.begin(), applied.end(), name) != applied.end(); };
        // A component listed without a value changes nothing here but still leaves the pending
        // list, so it is not reported again.
        if (has("upload") && settings)
            next.settings = *settings;
        if (has("filebin") && filebin)
            next.filebin = *filebin;
        std::vector<std::string> remaining;
        for (const auto& name : pending)
            if (!has(name.c_str()))
                remaining.push_back(name);
        next.legacyConfigurationPending = remaining;
        next.revision = current.revision + 1;
        write(next);
    });
}

void SharedUploadConfiguration::importLegacySecret(const std::function<std::optional<std::string>()>& legacySecret)
{
    m_store->transaction([&] {
        Snapshot current = readInTransaction();
        if (current.revision != 0 && current.legacySecretPending != true)
            return;
        // A secret already in the store wins, and legacySecret is then not called.
        if (!m_secrets->read()) {
            auto legacy = legacySecret();
            if (legacy && !legacy->empty())
                m_secrets->replace(*legacy);
        }
        // The mark is cleared even when no legacy secret was found. The revision stays the same,
        // so one a caller already holds still passes the check in save.
        Snapshot next = current;
        next.legacySecretPending = false;
        write(next);
    });
}

}
