#pragma once

#include "KivoCore/Backup/BackupSection.h"

namespace kivo {

// The family's 22 carried preference keys, each with its own rule; one value
// outside its rule makes the whole section invalid, and then nothing is written.
class PreferencesBackupSection : public BackupSection {
public:
    explicit PreferencesBackupSection(std::shared_ptr<Defaults> defaults) : m_defaults(std::move(defaults)) { }

    BackupSectionID id() const override { return BackupSectionID::preferences; }
    JSONValue exportValue() const override;
    BackupChangeSummary preview(const JSONValue& value) const override;
    void apply(const JSONValue& value) override;
    BackupCheckpoint checkpoint() const override;
    void restoreSaved(const JSONValue& saved) override;

    static const std::set<std::string>& allKeys();
    // Throws BackupError ("Invalid preferences." or "Invalid preference: <key>.").
    static void validate(const JSONValue& value);

private:
    std::shared_ptr<Defaults> m_defaults;
};

}
