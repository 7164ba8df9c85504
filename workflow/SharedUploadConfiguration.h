/*
 * Declares the revisioned upload configuration, the secret store it relies on and the names of
 * what can be migrated. A caller takes a Snapshot, works out its changes and hands the revision
 * back to save or saveFilebin, which refuse it if the row has moved on. Legacy data comes in
 * through the import methods, steered by the two pending marks in the Snapshot.
 */
#pragma once

#include "KivoActions/Upload/KeychainStore.h"
#include "workflow/WorkflowStore.h"
#include "KivoActions/Upload/UploadSettings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

class Defaults;

// Both defaults match the true that overlay falls back to when Defaults holds no flag.
struct FilebinPreferences {
    bool removeLocation = true;
    bool askBeforeUploading = true;
    friend bool operator==(const FilebinPreferences&, const FilebinPreferences&) = default;
};

enum class MigrationComponent { upload, filebin, secret, veskPayload };
const char* rawValue(MigrationComponent component);
std::optional<MigrationComponent> migrationComponentFromRaw(const std::string& raw);

// Where the storage secret lives: never in the database.
class WorkflowSecretStore {
public:
    virtual ~WorkflowSecretStore() = default;
    virtual std::optional<std::string> read() = 0;
    // A value that is blank after trimming deletes the secret.
    virtual void replace(const std::string& secret) = 0;
};

// The keychain under the account "secret-access-key".
class KeychainSecretStore final : public WorkflowSecretStore {
public:
    explicit KeychainSecretStore(KeychainStore keychain) : m_keychain(std::move(keychain)) { }
    std::optional<std::string> read() override;
    void replace(const std::string& secret) override;

private:
    KeychainStore m_keychain;
};

// The family-wide upload configuration: a revisioned JSON snapshot in the store's
// configuration row, the secret in the secret store.
class SharedUploadConfiguration {
public:
    struct Snapshot {
        UploadSettings settings;
        // Stays 0 until the first save or configuration import; each of these that writes adds 1.
        std::int64_t revision = 0;
        FilebinPreferences filebin;
        // Once the revision is above 0, only true lets importLegacySecret go on; unset counts as
        // done.
        std::optional<bool> legacySecretPending;
        // Names as rawValue spells them, still waiting for import. Above revision 0, unset and
        // empty mean the same.
        std::optional<std::vector<std::string>> legacyConfigurationPending;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
        std::string encode() const;
        static Snapshot decode(const std::string& text);
    };

    SharedUploadConfiguration(std::shared_ptr<WorkflowStore> store, std::shared_ptr<WorkflowSecretStore> secrets,
        bool privateDefaults = false, std::shared_ptr<Defaults> defaults = nullptr);

    static std::shared_ptr<SharedUploadConfiguration> shared(const std::string& groupIdentifier);

    Snapshot snapshot();
    FilebinPreferences filebinPreferences() { return snapshot().filebin; }
    std::optional<std::string> secret() { return m_secrets->read(); }
    // Without filebin the current preferences are kept. The secret is replaced on each save, so
    // passing a blank one deletes it.
    void save(const UploadSettings& settings, const std::string& secret, std::int64_t expectedRevision,
        std::optional<FilebinPreferences> filebin = std::nullopt);
    void saveFilebin(const FilebinPreferences& filebin, std::int64_t expectedRevision);
    std::vector<MigrationComponent> pendingLegacyComponents();
    void importLegacyConfiguration(const std::optional<UploadSettings>& settings,
        const std::optional<FilebinPreferences>& filebin, const std::vector<MigrationComponent>& components);
    void importLegacySecret(const std::function<std::optional<std::string>()>& legacySecret);

    const std::shared_ptr<WorkflowStore>& store() const { return m_store; }
    WorkflowSecretStore& secrets() { return *m_secrets; }

private:
    Snapshot readInTransaction();
    Snapshot overlay(Snapshot snapshot);
    void write(const Snapshot& snapshot);
    void mirror(const Snapshot& snapshot);
    // Gives m_defaults or, when that is null, the standard instance; the caller does not own the
    // result.
    Defaults* defaults();

    std::shared_ptr<WorkflowStore> m_store;
    std::shared_ptr<WorkflowSecretStore> m_secrets;
    // Switches overlay and mirror on; when false, both leave Defaults alone.
    bool m_privateDefaults;
    std::shared_ptr<Defaults> m_defaults;
};

}
