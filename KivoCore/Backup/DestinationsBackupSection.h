#pragma once

#include "KivoCore/Backup/BackupSection.h"

namespace kivo {

class DestinationStore;
struct BackupDestination;

// Saved destinations as plain paths: a restore replaces the whole list, and
// every destination it brings back must be allowed again on first use. Undo
// (a safety backup's content) keeps them usable: here a folder's path is its
// bookmark. After a crash the stored list comes back byte for byte.
class DestinationsBackupSection : public BackupSection {
public:
    explicit DestinationsBackupSection(std::shared_ptr<DestinationStore> store) : m_store(std::move(store)) { }

    BackupSectionID id() const override { return BackupSectionID::destinations; }
    JSONValue exportValue() const override;
    BackupChangeSummary preview(const JSONValue& value) const override;
    void apply(const JSONValue& value) override;
    void restoreSnapshot(const JSONValue& value) override;
    BackupCheckpoint checkpoint() const override;
    void restoreSaved(const JSONValue& saved) override;

    // Unique ids; every path absolute (or empty) and free of NUL. Throws BackupError.
    static std::vector<BackupDestination> readValue(const JSONValue& value);

private:
    std::shared_ptr<DestinationStore> m_store;
};

}
