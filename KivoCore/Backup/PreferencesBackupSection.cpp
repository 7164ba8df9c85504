/*
 * Carries a fixed set of preference keys between the defaults and a backup's JSON object, with a
 * rule for each key's value. exportedValue brings stored values into backup form, and validate
 * holds exports, previews and restores to the same rules. Null stands for a key without a value;
 * apply removes a key that is null or missing, so a restore sets the whole key set instead of
 * merging. Checkpoints cover the same keys but do not call validate, as they put back what was
 * there before.
 */
#include "KivoCore/Backup/PreferencesBackupSection.h"

#include "KivoCore/Backup/BackupError.h"
#include "KivoCore/Family/AppLanguage.h"
#include "KivoCore/KivoCoreStrings.h"
#include "Platform/BoundedJson.h"
#include "Platform/Defaults.h"
#include "Platform/JsonWriter.h"

#include <cmath>

namespace kivo {

namespace {

const std::set<std::string>& booleanKeys()
{
    static const std::set<std::string> keys {
        "kivo.playSoundWhenDone", "filebin.removeLocation", "filebin.askBeforeUploading", "clipboard.enabled",
        "clipboard.autoPaste", "clipboard.hotKeyDisabled", "module.trell.enabled", "module.awake.enabled",
        "awake.keepDisplayOn", "awake.lowBatteryStop", "module.zendle.enabled",
    };
    return keys;
}

const std::set<std::string>& qualityKeys()
{
    static const std::set<std::string> keys { "kivo.jpgQuality", "kivo.heicQuality", "kivo.webpQuality" };
    return keys;
}

const std::map<std::string, std::set<std::string>>& textChoices()
{
    static const std::map<std::string, std::set<std::string>> choices {
        { "kivo.saveLocation", { "besideOriginal", "downloads", "askEachTime" } },
        { "kivo.compressPreset", { "High", "Medium", "Small" } },
    };
    return choices;
}

const std::map<std::string, std::set<double>>& numberChoices()
{
    static const std::map<std::string, std::set<double>> choices {
        { "clipboard.limit", { 50, 100, 200, 500, 1000 } },
        { "clipboard.ageDays", { 0, 1, 7, 30 } },
        { "awake.lowBatteryThreshold", { 10, 20, 30, 50 } },
    };
    return choices;
}

// Whole doubles count as integers: 49 and 49.0 both pass, 49.5 does not. Both bounds are included.
bool isWholeIn(const JSONValue& value, double low, double high)
{
    if (!value.is_number())
        return false;
    double number = value.get<double>();
    return std::isfinite(number) && number >= low && number <= high && number == std::trunc(number);
}

// Exactly four members plus the four named checks leave no room for an extra member in a template.
// An empty list passes.
bool isTemplateList(const JSONValue& value)
{
    for (const JSONValue& element : value) {
        if (!element.is_object() || element.size() != 4)
            return false;
        for (const char* key : { "id", "title", "fileExtension" }) {
            if (!element.contains(key) || !element.at(key).is_string())
                return false;
        }
        if (!element.contains("isEnabled") || !element.at("isEnabled").is_boolean())
            return false;
    }
    return true;
}

// Boolean and quality keys are settled first, by key. The rest are settled by the value's type,
// and each branch then asks whether the key admits that type: a number under "clipboard.hotKey"
// fails because that key has no number choices.
bool memberFollowsItsRule(const std::string& key, const JSONValue& value)
{
    if (value.is_null())
        return true;
    if (booleanKeys().count(key))
        return value.is_boolean();
    if (qualityKeys().count(key))
        return value.is_number() && std::isfinite(value.get<double>()) && value.get<double>() >= 0.01 && value.get<double>() <= 1.0;
    if (value.is_string())
        return textChoices().count(key) && textChoices().at(key).count(value.get<std::string>());
    // The match is exact, not a range: 100 passes for "clipboard.limit", but 150 fails although it
    // lies between two choices.
    if (value.is_number())
        return numberChoices().count(key) && numberChoices().at(key).count(value.get<double>());
    if (value.is_object())
        return key == "clipboard.hotKey" && value.contains("keyCode") && value.contains("modifiers")
            && isWholeIn(value.at("keyCode"), 0, 127) && isWholeIn(value.at("modifiers"), 0, 4294967295.0);
    if (value.is_array()) {
        if (key == appLanguagesKey)
            return value == JSONValue::array({ "en" }) || value == JSONValue::array({ "vi" });
        return key == "zendle.templates" && isTemplateList(value);
    }
    return false;
}

// Gives null when nothing is stored, a value in backup form when there is one, and nullopt for a
// stored type that has no backup form, such as a boolean under "kivo.saveLocation". exportValue
// leaves a nullopt key out of the section.
std::optional<JSONValue> exportedValue(const Defaults& defaults, const std::string& key)
{
    if (key == appLanguagesKey) {
        // The stored list is not copied. The language is reduced to null, "en" or "vi", the three
        // forms memberFollowsItsRule accepts for this key.
        switch (currentAppLanguage(defaults)) {
        case AppLanguage::system: return JSONValue(nullptr);
        case AppLanguage::english: return JSONValue::array({ "en" });
        case AppLanguage::vietnamese: return JSONValue::array({ "vi" });
        }
    }
    std::optional<nlohmann::json> stored = defaults.object(key);
    if (!stored)
        return JSONValue(nullptr);
    // Both are stored as JSON bytes and travel as parsed JSON. Bytes that do not parse are
    // exported as null, which a restore turns into a removal of the key.
    if ((key == "clipboard.hotKey" || key == "zendle.templates") && stored->is_binary()) {
        const auto& bytes = stored->get_binary();
        nlohmann::json parsed = parseBoundedJsonOrDiscarded(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return parsed.is_discarded() ? JSONValue(nullptr) : normalizedBackupValue(parsed);
    }
    if (booleanKeys().count(key)) {
        if (stored->is_boolean())
            return *stored;
        // A flag stored as 0 or 1 becomes a real boolean, since the rule for these keys refuses
        // numbers. Any other number falls through to the number branch and is then refused by
        // validate in exportValue.
        if (stored->is_number() && (stored->get<double>() == 0 || stored->get<double>() == 1))
            return JSONValue(stored->get<double>() == 1);
    }
    if (stored->is_string())
        return *stored;
    if (stored->is_number())
        return JSONValue(stored->get<double>());
    return std::nullopt;
}

// Section values hold every number as a double; what the hot key and the
// templates store wants whole numbers as integers, as their owners write them
// ({"keyCode":49}, never 49.0, which the hot key's reader refuses).
std::vector<std::uint8_t> jsonBytes(const JSONValue& value)
{
    std::string text = writeJson(value, { .wholeDoublesAsIntegers = true });
    return { text.begin(), text.end() };
}

}

// Built once, on first use. A key added to the boolean or quality set joins by itself, but one
// with choices or a special form must also be named here, or validate treats it as unknown
// whatever rule it has.
const std::set<std::string>& PreferencesBackupSection::allKeys()
{
    static const std::set<std::string> keys = [] {
        std::set<std::string> all = booleanKeys();
        all.insert(qualityKeys().begin(), qualityKeys().end());
        all.insert({ "kivo.saveLocation", "kivo.compressPreset", "clipboard.limit", "clipboard.ageDays", "clipboard.hotKey",
            "awake.lowBatteryThreshold", appLanguagesKey, "zendle.templates" });
        return all;
    }();
    return keys;
}

// Looks for unknown keys in the whole object before it checks any value, so a payload with both
// problems gets the general message. Missing keys are accepted.
void PreferencesBackupSection::validate(const JSONValue& value)
{
    if (!value.is_object())
        throw BackupError::corrupted("Invalid preferences.");
    for (const auto& [key, member] : value.items()) {
        if (!allKeys().count(key))
            throw BackupError::corrupted("Invalid preferences.");
    }
    for (const auto& [key, member] : value.items()) {
        if (!memberFollowsItsRule(key, member))
            throw BackupError::corrupted(coreLocalizedFormat("Invalid preference: %@.", { key }));
    }
}

JSONValue PreferencesBackupSection::exportValue() const
{
    JSONValue result = JSONValue::object();
    for (const std::string& key : allKeys()) {
        if (std::optional<JSONValue> value = exportedValue(*m_defaults, key))
            result[key] = *value;
    }
    // An export must pass the rules of a restore, so a stored value outside its rule makes this
    // throw instead of producing a section that could not be restored. preview calls this too and
    // can throw for the same reason.
    validate(result);
    return result;
}

BackupChangeSummary PreferencesBackupSection::preview(const JSONValue& value) const
{
    validate(value);
    JSONValue current = exportValue();
    // Counts only the keys that value holds. With 22 keys, 20 of them equal to the current export,
    // the result is 2 changed and 20 unchanged.
    int unchanged = 0;
    for (const auto& [key, member] : value.items()) {
        if (current.contains(key) && current.at(key) == member)
            ++unchanged;
    }
    return { 0, int(value.size()) - unchanged, unchanged, {} };
}

void PreferencesBackupSection::apply(const JSONValue& value)
{
    // Has to come before the loop: nothing is written when it throws, and the last branch below
    // relies on it, because the only values left there are the hot key object and the template
    // list.
    validate(value);
    for (const std::string& key : allKeys()) {
        auto member = value.find(key);
        if (member == value.end() || member->is_null()) {
            m_defaults->remove(key);
        } else if (member->is_boolean()) {
            m_defaults->setBool(key, member->get<bool>());
        } else if (member->is_number()) {
            m_defaults->setDouble(key, member->get<double>());
        } else if (member->is_string()) {
            m_defaults->setString(key, member->get<std::string>());
        } else if (key == appLanguagesKey) {
            // The language is stored as a list, not as JSON bytes like the hot key and the
            // templates.
            m_defaults->set(key, *member);
        } else {
            m_defaults->setData(key, jsonBytes(*member));
        }
    }
}

// Prepares two ways back. The closure restores every key except the language and then sets the
// language through applyAppLanguage; the saved part covers all keys and is what restoreSaved
// takes. The language is read here, not when the closure runs, so the checkpoint must be taken
// before apply. The closure holds its own shared pointers and does not need this section to stay
// alive.
BackupCheckpoint PreferencesBackupSection::checkpoint() const
{
    std::set<std::string> keys = allKeys();
    keys.erase(appLanguagesKey);
    auto values = std::make_shared<DefaultsBackupCheckpoint>(m_defaults, keys);
    AppLanguage language = currentAppLanguage(*m_defaults);
    auto defaults = m_defaults;
    // After a crash the language's stored list comes back exactly as it was.
    return { [values, language, defaults] {
        values->restore();
        applyAppLanguage(language, *defaults);
    }, DefaultsBackupCheckpoint(m_defaults, allKeys()).saved() };
}

void PreferencesBackupSection::restoreSaved(const JSONValue& saved)
{
    DefaultsBackupCheckpoint::restoreSaved(*m_defaults, saved);
}

}
