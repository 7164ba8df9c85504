/*
 * Keeps a decoded copy of two stored record lists and sends each change through the preferences.
 * reload() rebuilds the copy from storage; save() and removePreset() read the stored list again,
 * edit its JSON records, write it back and call reload(), while recordCompletion() writes first
 * and then sets the fields itself. Fields are changed through assign(), which is what emits
 * changed().
 */
#include "KivoCore/Recipes/RecipeStore.h"

#include "KivoCore/KivoCoreStrings.h"
#include "KivoCore/Recipes/RecipeError.h"
#include "KivoCore/Recipes/VersionedRecords.h"

namespace kivo {

namespace {

// Turns a decoder's exception into an empty optional, so one bad record costs only itself and not
// the loop over its list.
template<class T>
std::optional<T> decodeRecord(const nlohmann::json& record, T (*decode)(const nlohmann::json&))
{
    try {
        return decode(record);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}

RecipeStore::RecipeStore(KivoPreferences preferences, OperationRegistry registry, QObject* parent)
    : QObject(parent), m_preferences(std::move(preferences)), m_registry(std::move(registry))
{
    reload();
}

template<class T>
void RecipeStore::assign(T& field, T value)
{
    if (field == value)
        return;
    field = std::move(value);
    Q_EMIT changed();
}

void RecipeStore::reload()
{
    // Cleared first so that only errors of this pass remain. The lists load independently: if one
    // is refused, its fields keep their former values and the other is still read; if both are,
    // the second message stands.
    assign(m_storageError, std::optional<std::string>());
    try {
        VersionedRecords stored = VersionedRecords::read(m_preferences.data(KivoPreferences::R3StorageKey::presets));
        std::vector<SavedPreset> presets;
        for (const auto& record : stored.records) {
            if (auto preset = decodeRecord(record, savedPresetFromJson))
                presets.push_back(*preset);
        }
        // Taken before presets is moved from: five stored records of which four decode give 1.
        int unavailable = int(stored.records.size() - presets.size());
        assign(m_presets, std::move(presets));
        assign(m_unavailablePresetCount, unavailable);
    } catch (const RecipeError& error) {
        assign(m_storageError, std::optional<std::string>(error.message()));
    }
    try {
        VersionedRecords stored = VersionedRecords::read(m_preferences.data(KivoPreferences::R3StorageKey::lastExecution));
        std::optional<LastExecution> last;
        for (const auto& record : stored.records) {
            // The last record that decodes wins, which fits recordCompletion() appending the
            // newest at the end.
            if (auto execution = decodeRecord(record, lastExecutionFromJson))
                last = execution;
        }
        assign(m_lastExecution, std::move(last));
    } catch (const RecipeError& error) {
        assign(m_storageError, std::optional<std::string>(error.message()));
    }
}

void RecipeStore::save(const SavedPreset& preset)
{
    std::string name = trimmedName(preset.name);
    int length = userPerceivedLength(name);
    if (length < 1 || length > 40)
        throw RecipeError::invalidPresetName();
    SavedPreset stored = preset;
    stored.name = name;
    // Read again rather than rebuilt from m_presets, which would drop the records that did not
    // decode. A list that cannot be read throws here, before anything is written.
    VersionedRecords records = VersionedRecords::read(m_preferences.data(KivoPreferences::R3StorageKey::presets));
    nlohmann::json record = toJson(stored);
    auto existing = std::find_if(records.records.begin(), records.records.end(),
        [&](const nlohmann::json& candidate) { return recordID(candidate) == stored.id; });
    if (existing != records.records.end())
        *existing = record;
    else
        records.records.push_back(record);
    m_preferences.setData(records.write(), KivoPreferences::R3StorageKey::presets);
    reload();
}

void RecipeStore::removePreset(const QUuid& id)
{
    try {
        VersionedRecords records = VersionedRecords::read(m_preferences.data(KivoPreferences::R3StorageKey::presets));
        nlohmann::json kept = nlohmann::json::array();
        for (const auto& record : records.records) {
            // A record without a readable id compares unequal to every id and is kept.
            if (recordID(record) != id)
                kept.push_back(record);
        }
        records.records = std::move(kept);
        m_preferences.setData(records.write(), KivoPreferences::R3StorageKey::presets);
        reload();
    } catch (const std::exception& error) {
        assign(m_storageError, std::optional<std::string>(error.what()));
    }
}

void RecipeStore::recordCompletion(std::uint64_t sequence, const ValidatedWorkflow& workflow, const JobResult& result)
{
    if (result.cancelled || result.successfulItemCount < 1)
        return;
    // After job 7 is stored, 5 and 7 are ignored and 8 is taken. The number is kept in memory
    // only.
    if (m_latestSequence && sequence <= *m_latestSequence)
        return;
    std::string summary = workflow.summary;
    if (!result.failures.empty())
        summary += coreLocalizedFormat(" · %@ of %@ completed", { std::to_string(result.successfulItemCount), std::to_string(result.total) });
    LastExecution execution { workflow.recipe, summary, referenceDateNow() };
    try {
        VersionedRecords records = VersionedRecords::read(m_preferences.data(KivoPreferences::R3StorageKey::lastExecution));
        nlohmann::json kept = nlohmann::json::array();
        for (const auto& record : records.records) {
            // Only records that decode and pass the registry's check give way to the new one; the
            // others are carried over.
            bool usable = false;
            if (auto decoded = decodeRecord(record, lastExecutionFromJson)) {
                try {
                    m_registry.validateTopology(decoded->workflow);
                    usable = true;
                } catch (const RecipeError&) {
                }
            }
            if (!usable)
                kept.push_back(record);
        }
        kept.push_back(toJson(execution));
        records.records = std::move(kept);
        m_preferences.setData(records.write(), KivoPreferences::R3StorageKey::lastExecution);
    } catch (const std::exception& error) {
        assign(m_storageError, std::optional<std::string>(error.what()));
        return;
    }
    // Reached only after the write, so a job whose write failed does not block another attempt
    // with its number.
    assign(m_latestSequence, std::optional<std::uint64_t>(sequence));
    assign(m_lastExecution, std::optional<LastExecution>(execution));
    assign(m_storageError, std::optional<std::string>());
}

}
