#pragma once

#include "KivoCore/Backup/BackupSection.h"

namespace kivo {

struct WorkflowRecipe;

// Saved presets and chains, the repeat records, the sample-presets flag and
// where presets and the repeat entry are pinned on the wheel. A restore merges
// presets by id; restoring a safety backup replaces them whole.
class PresetsBackupSection : public BackupSection {
public:
    explicit PresetsBackupSection(std::shared_ptr<Defaults> defaults) : m_defaults(std::move(defaults)) { }

    BackupSectionID id() const override { return BackupSectionID::presets; }
    JSONValue exportValue() const override;
    BackupChangeSummary preview(const JSONValue& value) const override;
    void apply(const JSONValue& value) override;
    void restoreSnapshot(const JSONValue& value) override;
    BackupCheckpoint checkpoint() const override;
    void restoreSaved(const JSONValue& saved) override;

    // "repeat.last" or "preset.<UUID>".
    static bool isRecipePinID(const std::string& id);
    static void validateWorkflowStructure(const WorkflowRecipe& workflow);

    static constexpr std::int64_t hiddenOnlyIndex = 2147483647;

private:
    void write(const JSONValue& payload);
    JSONValue storedEnvelope(const char* key) const;

    std::shared_ptr<Defaults> m_defaults;
};

}
