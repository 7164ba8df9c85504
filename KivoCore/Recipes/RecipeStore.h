#pragma once

#include "KivoCore/KivoPreferences.h"
#include "KivoCore/Recipes/OperationRegistry.h"
#include "KivoCore/Recipes/RecipeModel.h"

#include <QtCore/QObject>

#include <optional>
#include <string>
#include <vector>

namespace kivo {

// The user's saved presets and the last successful run, kept in versioned
// record lists under "kivo.r3.presets" and "kivo.r3.lastExecution". Records it
// cannot read stay stored; a list it cannot read at all, or of a newer
// version, is reported and never overwritten. Main thread only.
class RecipeStore : public QObject {
    Q_OBJECT
public:
    RecipeStore(KivoPreferences preferences, OperationRegistry registry, QObject* parent = nullptr);

    const std::vector<SavedPreset>& presets() const { return m_presets; }
    const std::optional<LastExecution>& lastExecution() const { return m_lastExecution; }
    int unavailablePresetCount() const { return m_unavailablePresetCount; }
    const std::optional<std::string>& storageError() const { return m_storageError; }
    std::optional<std::uint64_t> latestSuccessfulSequence() const { return m_latestSequence; }

    void reload();
    // Stores the preset with its name trimmed (replacing the record with its
    // id in place, or appending). Throws RecipeError.
    void save(const SavedPreset& preset);
    void removePreset(const QUuid& id);
    // Keeps the run as the last execution when some item succeeded and no
    // later job was recorded before it.
    void recordCompletion(std::uint64_t sequence, const ValidatedWorkflow& workflow, const JobResult& result);

Q_SIGNALS:
    void changed();

private:
    template<class T>
    void assign(T& field, T value);

    KivoPreferences m_preferences;
    OperationRegistry m_registry;
    std::vector<SavedPreset> m_presets;
    std::optional<LastExecution> m_lastExecution;
    int m_unavailablePresetCount = 0;
    std::optional<std::string> m_storageError;
    std::optional<std::uint64_t> m_latestSequence;
};

}
