/*
 * Moves presets, repeat records, the seeded flag and recipe pins between the defaults and a
 * backup. preview, apply and restoreSnapshot first run validatedPayload, which checks the whole
 * payload. apply then merges the incoming presets into the stored ones by id and passes the result
 * to write, while restoreSnapshot passes its payload on unchanged. write validates once more,
 * stores the records and the flag, and rebuilds the pins inside each group's wheel customization,
 * where they share the order and hidden lists with other entries.
 */
#include "KivoCore/Backup/PresetsBackupSection.h"

#include "KivoCore/Backup/BackupError.h"
#include "KivoCore/Family/WheelCustomization.h"
#include "KivoCore/KivoCoreStrings.h"
#include "KivoCore/KivoPreferences.h"
#include "KivoCore/Recipes/RecipeModel.h"
#include "KivoCore/Recipes/VersionedRecords.h"
#include "Platform/Defaults.h"
#include "Platform/JsonWriter.h"

#include <cmath>
#include <set>

namespace kivo {

namespace {

constexpr const char* presetsKey = "kivo.r3.presets";
constexpr const char* lastExecutionKey = "kivo.r3.lastExecution";
constexpr const char* seededKey = "kivo.samplePresetsSeeded";

// A preset or repeat entry in one wheel group. index is its place in the group's full order, other
// entries included, or hiddenOnlyIndex when it appears in the hidden set alone.
struct Pin {
    std::string id;
    std::int64_t index = 0;
    bool hidden = false;
};

std::optional<std::vector<std::uint8_t>> storedBytes(const Defaults& defaults, const char* key)
{
    return defaults.dataValue(key);
}

// Backup values hold every number as a double; stored envelopes want whole numbers as integers.
std::vector<std::uint8_t> bytesOf(const JSONValue& value)
{
    std::string text = writeJson(value, { .escapeSlashes = true, .wholeDoublesAsIntegers = true });
    return { text.begin(), text.end() };
}

BackupError invalidSectionData(const std::string& reason)
{
    return BackupError::corrupted(coreLocalized("Invalid section data: ") + reason);
}

// Checks the form only. Duplicate ids, unknown ids and negative indexes are left to
// validatedPayload.
std::vector<Pin> readPins(const JSONValue& list)
{
    std::vector<Pin> pins;
    if (!list.is_array())
        throw invalidSectionData("A pin list is not an array.");
    for (const JSONValue& element : list) {
        if (!element.is_object() || !element.contains("id") || !element.at("id").is_string() || !element.contains("index")
            || !element.at("index").is_number() || !element.contains("hidden") || !element.at("hidden").is_boolean())
            throw invalidSectionData("A pin needs \"id\", \"index\" and \"hidden\".");
        double index = element.at("index").get<double>();
        // Numbers are read as doubles, so 3.0 is taken as 3 and 3.5 is refused.
        if (!std::isfinite(index) || index != std::trunc(index))
            throw invalidSectionData("A pin's index is not an integer.");
        pins.push_back({ element.at("id").get<std::string>(), std::int64_t(index), element.at("hidden").get<bool>() });
    }
    return pins;
}

// Checks the whole payload; returns the pins by group.
std::map<WheelOperationGroup, std::vector<Pin>> validatedPayload(const JSONValue& value)
{
    if (!value.is_object())
        throw invalidSectionData("The section is not an object.");
    // All four members are required, even when they have nothing to carry; the lookups below rely
    // on that.
    for (const char* key : { "presets", "lastExecution", "seeded", "pins" }) {
        if (!value.contains(key))
            throw invalidSectionData(std::string("The data is missing the member \"") + key + "\".");
    }
    if (!value.at("seeded").is_boolean())
        throw invalidSectionData("The member \"seeded\" is not a Boolean.");
    if (!value.at("pins").is_object())
        throw invalidSectionData("The member \"pins\" is not an object.");
    std::map<std::string, std::vector<Pin>> rawPins;
    for (const auto& [group, list] : value.at("pins").items())
        rawPins[group] = readPins(list);

    // Writing the envelopes to bytes and reading them back puts a backup through the same reader
    // as the stored data. The limit holds for each list by itself, so 1,000 presets together with
    // 1,000 repeat records pass.
    VersionedRecords presets = VersionedRecords::read(bytesOf(value.at("presets")));
    VersionedRecords repeats = VersionedRecords::read(bytesOf(value.at("lastExecution")));
    if (presets.records.size() > 1000 || repeats.records.size() > 1000)
        throw BackupError::corrupted("Too many preset or repeat records (maximum 1,000).");

    std::map<WheelOperationGroup, std::vector<Pin>> pins;
    for (const auto& [name, list] : rawPins) {
        std::optional<WheelOperationGroup> group = wheelOperationGroupFromRawValue(name);
        // Starts anew for each group, so a preset may be pinned in several groups but only once in
        // each. The check for a negative index matters to write, which adds the index to the start
        // of the order.
        std::set<std::string> ids;
        bool valid = group.has_value();
        for (const Pin& pin : list)
            valid = valid && ids.insert(pin.id).second && PresetsBackupSection::isRecipePinID(pin.id) && pin.index >= 0;
        if (!valid)
            throw BackupError::corrupted("Invalid preset wheel entries.");
        pins[*group] = list;
    }

    std::set<QUuid> presetIDs;
    for (const JSONValue& record : presets.records) {
        SavedPreset preset;
        try {
            preset = savedPresetFromJson(record);
        } catch (const std::exception&) {
            throw BackupError::corrupted("Invalid preset record.");
        }
        // Length is counted on the trimmed name in user-perceived characters: 40 passes, 41 fails,
        // and a name that trims to nothing fails too.
        int length = userPerceivedLength(trimmedName(preset.name));
        if (!presetIDs.insert(preset.id).second || length < 1 || length > 40 || !std::isfinite(preset.createdAt) || !std::isfinite(preset.modifiedAt))
            throw BackupError::corrupted("Invalid preset record.");
        PresetsBackupSection::validateWorkflowStructure(preset.workflow);
    }
    for (const JSONValue& record : repeats.records) {
        LastExecution execution;
        try {
            execution = lastExecutionFromJson(record);
        } catch (const std::exception&) {
            throw BackupError::corrupted("Invalid repeat record.");
        }
        if (!std::isfinite(execution.completedAt))
            throw BackupError::corrupted("Invalid repeat record.");
        PresetsBackupSection::validateWorkflowStructure(execution.workflow);
    }
    return pins;
}

}

bool PresetsBackupSection::isRecipePinID(const std::string& id)
{
    // substr(7) skips "preset.", so "preset.abc" is refused because "abc" is not a UUID.
    return id == "repeat.last" || (id.starts_with("preset.") && uuidFromText(id.substr(7)).has_value());
}

// A workflow needs one to eight steps, each with an operation id and an options version of at
// least 1. Whether the operation is known is not checked, so a preset with an unknown one can
// still be restored.
void PresetsBackupSection::validateWorkflowStructure(const WorkflowRecipe& workflow)
{
    bool valid = workflow.schemaVersion >= 1 && !workflow.steps.empty() && workflow.steps.size() <= 8;
    for (const OperationRecipe& step : workflow.steps)
        valid = valid && !step.operationID.empty() && step.optionsVersion >= 1;
    if (!valid)
        throw BackupError::corrupted("Invalid workflow structure.");
}

// Keeps the stored envelope's other members and replaces only its records, then brings the whole
// into the number form of backup values.
JSONValue PresetsBackupSection::storedEnvelope(const char* key) const
{
    VersionedRecords stored = VersionedRecords::read(storedBytes(*m_defaults, key));
    JSONValue envelope = stored.envelope;
    envelope["records"] = stored.parsedRecords(); // one too deep to read cannot travel in a backup either
    return normalizedBackupValue(envelope);
}

JSONValue PresetsBackupSection::exportValue() const
{
    KivoPreferences preferences(m_defaults);
    JSONValue pins = JSONValue::object();
    for (WheelOperationGroup group : allWheelOperationGroups) {
        WheelCustomization customization = preferences.customization(group);
        JSONValue list = JSONValue::array();
        std::set<std::string> ordered;
        // index counts every entry, not just the pins: in the order a, preset.X, b, repeat.last
        // the pins get 1 and 3. That lets write put them back between the same neighbours.
        for (std::size_t index = 0; index < customization.order.size(); ++index) {
            const std::string& id = customization.order[index];
            if (isRecipePinID(id)) {
                list.push_back({ { "id", id }, { "index", double(index) }, { "hidden", customization.hidden.count(id) > 0 } });
                ordered.insert(id);
            }
        }
        // A pin that is hidden but not in the order has no position, so hiddenOnlyIndex marks it.
        // Skipping ids already in ordered keeps a pin from being listed twice, which
        // validatedPayload would refuse.
        for (const std::string& id : customization.hidden) {
            if (isRecipePinID(id) && !ordered.count(id))
                list.push_back({ { "id", id }, { "index", double(hiddenOnlyIndex) }, { "hidden", true } });
        }
        pins[std::string(rawValue(group))] = list;
    }
    return { { "presets", storedEnvelope(presetsKey) }, { "lastExecution", storedEnvelope(lastExecutionKey) },
        { "seeded", m_defaults->boolValue(seededKey).value_or(false) }, { "pins", pins } };
}

BackupChangeSummary PresetsBackupSection::preview(const JSONValue& value) const
{
    // Called for its exceptions alone; the pins it returns are not needed for the counts.
    validatedPayload(value);
    VersionedRecords stored = VersionedRecords::read(storedBytes(*m_defaults, presetsKey));
    BackupChangeSummary summary;
    // With A and B stored, an incoming unchanged A, a different B and a new C count as one
    // unchanged, one replaced and one added. The stored record is normalized first so that both
    // sides are compared in backup form.
    for (const JSONValue& incoming : value.at("presets").at("records")) {
        std::optional<QUuid> id = recordID(incoming);
        auto match = std::find_if(stored.records.begin(), stored.records.end(), [&](const nlohmann::json& record) { return record.is_object() && recordID(record) == id; });
        if (match == stored.records.end())
            ++summary.added;
        else if (normalizedBackupValue(*match) == incoming)
            ++summary.unchanged;
        else
            ++summary.replaced;
    }
    summary.notes = { coreLocalized("Matching preset IDs are replaced; other presets are kept. Unknown operations remain unavailable.") };
    return summary;
}

// Overwrites a matching preset in its place and appends a new one: stored A, B with incoming B2
// (the id of B) and C gives A, B2, C. Only presets are merged; the repeat records, the flag and
// the pins come from the backup.
void PresetsBackupSection::apply(const JSONValue& value)
{
    validatedPayload(value);
    VersionedRecords stored = VersionedRecords::read(storedBytes(*m_defaults, presetsKey));
    for (const JSONValue& incoming : value.at("presets").at("records")) {
        std::optional<QUuid> id = recordID(incoming);
        auto match = std::find_if(stored.records.begin(), stored.records.end(), [&](const nlohmann::json& record) { return recordID(record) == id; });
        if (match != stored.records.end())
            *match = incoming;
        else
            stored.records.push_back(incoming);
    }
    // The stored envelope stays and takes the merged records. write validates this result, so the
    // limit of 1,000 also holds after the merge: 600 stored and 500 new presets are refused before
    // anything is written.
    JSONValue merged = value;
    merged["presets"] = stored.envelope;
    merged["presets"]["records"] = stored.records;
    write(merged);
}

void PresetsBackupSection::restoreSnapshot(const JSONValue& value)
{
    validatedPayload(value);
    write(value);
}

void PresetsBackupSection::write(const JSONValue& payload)
{
    // Must precede the first setter, so that a refused payload leaves the defaults as they were.
    std::map<WheelOperationGroup, std::vector<Pin>> pins = validatedPayload(payload);
    m_defaults->setData(presetsKey, bytesOf(payload.at("presets")));
    m_defaults->setData(lastExecutionKey, bytesOf(payload.at("lastExecution")));
    m_defaults->setBool(seededKey, payload.at("seeded").get<bool>());
    KivoPreferences preferences(m_defaults);
    for (WheelOperationGroup group : allWheelOperationGroups) {
        WheelCustomization customization = preferences.customization(group);
        // Old pins go first, and entries that are not pins keep their order. These are the same
        // customizations WheelBackupSection replaces, so applying that section later overwrites
        // the pins placed here.
        std::erase_if(customization.order, isRecipePinID);
        std::erase_if(customization.hidden, isRecipePinID);
        std::vector<Pin> list = pins[group];
        // Pins go in from the lowest index up, because each index counts the entries before it.
        // With a, b left in the order, a pin at 1 gives a, pin, b, and one at 3 then lands at the
        // end. Inserting 3 first would place it too early.
        std::stable_sort(list.begin(), list.end(), [](const Pin& a, const Pin& b) { return a.index < b.index; });
        for (const Pin& pin : list) {
            // An index past the end is cut to the current size: 9 in an order of two entries
            // appends the pin. Without this the insert position would lie outside the vector. A
            // hidden-only pin skips the order.
            if (pin.index != hiddenOnlyIndex)
                customization.order.insert(customization.order.begin() + std::ptrdiff_t(std::min<std::int64_t>(pin.index, std::int64_t(customization.order.size()))), pin.id);
            if (pin.hidden)
                customization.hidden.insert(pin.id);
        }
        preferences.setCustomization(customization, group);
    }
}

BackupCheckpoint PresetsBackupSection::checkpoint() const
{
    // Pins are stored within the wheel customizations, so every group's key belongs to the
    // checkpoint along with the three keys of this section.
    std::set<std::string> keys { presetsKey, lastExecutionKey, seededKey };
    for (WheelOperationGroup group : allWheelOperationGroups)
        keys.insert(wheelCustomizationKey(group));
    return DefaultsBackupCheckpoint(m_defaults, keys).asCheckpoint();
}

void PresetsBackupSection::restoreSaved(const JSONValue& saved)
{
    DefaultsBackupCheckpoint::restoreSaved(*m_defaults, saved);
}

}
