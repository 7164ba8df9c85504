#pragma once

#include "KivoCore/Backup/BackupSection.h"

namespace kivo {

// Every wheel group's order and hidden entries, and the shortcut mapping. A
// restore replaces them all (a group the backup leaves out becomes empty).
class WheelBackupSection : public BackupSection {
public:
    explicit WheelBackupSection(std::shared_ptr<Defaults> defaults) : m_defaults(std::move(defaults)) { }

    BackupSectionID id() const override { return BackupSectionID::wheel; }
    JSONValue exportValue() const override;
    BackupChangeSummary preview(const JSONValue& value) const override;
    void apply(const JSONValue& value) override;
    BackupCheckpoint checkpoint() const override;
    void restoreSaved(const JSONValue& saved) override;

private:
    std::shared_ptr<Defaults> m_defaults;
};

}
