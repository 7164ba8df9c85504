/*
 * Carries the wheel customizations and the two shortcut modifiers between KivoPreferences and a
 * backup. readWheelPayload is the gate for both preview and apply: it checks the whole value and
 * returns it decoded, so apply starts writing only once nothing can be refused any more.
 * Checkpoints skip that decoding and work on the defaults keys behind the same settings.
 */
#include "KivoCore/Backup/WheelBackupSection.h"

#include "KivoCore/Backup/BackupError.h"
#include "KivoCore/Family/ShortcutMapping.h"
#include "KivoCore/Family/WheelCustomization.h"
#include "KivoCore/KivoCoreStrings.h"
#include "KivoCore/KivoPreferences.h"

namespace kivo {

namespace {

// A payload that has passed every check. convert and tools hold the raw modifier names that
// setShortcuts takes.
struct WheelPayload {
    std::map<WheelOperationGroup, WheelCustomization> groups;
    std::string convert;
    std::string tools;
};

WheelPayload readWheelPayload(const JSONValue& value)
{
    auto invalidData = [](const std::string& reason) { return BackupError::corrupted(coreLocalized("Invalid section data: ") + reason); };
    if (!value.is_object() || !value.contains("groups") || !value.at("groups").is_object())
        throw invalidData("The data is missing the object \"groups\".");
    if (!value.contains("shortcuts") || !value.at("shortcuts").is_object())
        throw invalidData("The data is missing the object \"shortcuts\".");
    WheelPayload payload;
    // Unknown group names are collected instead of refused at once, so a badly formed group or
    // shortcut further on is reported with its own message first.
    std::vector<std::string> unknownGroups;
    for (const auto& [key, customization] : value.at("groups").items()) {
        std::optional<WheelCustomization> decoded = WheelCustomization::fromJson(customization);
        if (!decoded)
            throw invalidData("The customization of \"" + key + "\" needs \"order\" and \"hidden\" lists of text.");
        if (auto group = wheelOperationGroupFromRawValue(key))
            payload.groups[*group] = *decoded;
        else
            unknownGroups.push_back(key);
    }
    // Covers every shortcut, also ones with other names, and must come before the lambda below,
    // which reads the values as text without checking.
    for (const auto& [key, text] : value.at("shortcuts").items()) {
        if (!text.is_string())
            throw invalidData("The shortcut \"" + key + "\" is not text.");
    }
    const JSONValue& shortcuts = value.at("shortcuts");
    // A missing role and an unrecognized modifier both give nullopt, so one test below refuses
    // either.
    auto modifier = [&](const char* role) -> std::optional<ShortcutModifier> {
        return shortcuts.contains(role) ? shortcutModifierFromRawValue(shortcuts.at(role).get<std::string>()) : std::nullopt;
    };
    auto convert = modifier("convert"), tools = modifier("tools");
    // The two roles must use different modifiers; the same one for both is refused.
    if (!unknownGroups.empty() || !convert || !tools || *convert == *tools)
        throw BackupError::corrupted("Invalid wheel or shortcut mapping.");
    payload.convert = std::string(rawValue(*convert));
    payload.tools = std::string(rawValue(*tools));
    return payload;
}

}

JSONValue WheelBackupSection::exportValue() const
{
    KivoPreferences preferences(m_defaults);
    JSONValue groups = JSONValue::object();
    // Every group is written, including one with an empty customization.
    for (WheelOperationGroup group : allWheelOperationGroups)
        groups[std::string(rawValue(group))] = preferences.customization(group).toJson();
    ShortcutMapping mapping = preferences.shortcuts();
    return normalizedBackupValue({ { "groups", groups },
        { "shortcuts", { { "convert", rawValue(mapping.convert) }, { "tools", rawValue(mapping.tools) } } } });
}

BackupChangeSummary WheelBackupSection::preview(const JSONValue& value) const
{
    readWheelPayload(value);
    // The section counts as a single item: one difference anywhere makes it 1 changed, otherwise
    // it is 1 unchanged. As an export holds every group, a backup that leaves one out counts as
    // changed.
    bool same = value == exportValue();
    return { 0, same ? 0 : 1, same ? 1 : 0, {} };
}

void WheelBackupSection::apply(const JSONValue& value)
{
    WheelPayload payload = readWheelPayload(value);
    KivoPreferences preferences(m_defaults);
    // Walks all known groups rather than those in the payload, because a group left out has to be
    // overwritten with an empty customization, not kept.
    for (WheelOperationGroup group : allWheelOperationGroups) {
        auto found = payload.groups.find(group);
        preferences.setCustomization(found == payload.groups.end() ? WheelCustomization {} : found->second, group);
    }
    preferences.setShortcuts(payload.convert, payload.tools);
}

BackupCheckpoint WheelBackupSection::checkpoint() const
{
    // Names the shortcut key and each group's key, the settings that apply writes, so that undoing
    // covers all of them.
    std::set<std::string> keys { "kivo.shortcuts" };
    for (WheelOperationGroup group : allWheelOperationGroups)
        keys.insert(wheelCustomizationKey(group));
    return DefaultsBackupCheckpoint(m_defaults, keys).asCheckpoint();
}

void WheelBackupSection::restoreSaved(const JSONValue& saved)
{
    DefaultsBackupCheckpoint::restoreSaved(*m_defaults, saved);
}

}
