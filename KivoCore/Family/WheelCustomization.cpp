/*
 * Assigns wheel operations to groups and applies the user's order and hidden entries to each
 * group. The group follows from the operation kind and the kinds of the files; its raw name forms
 * the key under which the preferences keep the customization as JSON text. A missing or malformed
 * record loads as an empty customization, which hides nothing and leaves the available operations
 * in their given order.
 */
#include "KivoCore/Family/WheelCustomization.h"

#include "KivoCore/KivoCoreStrings.h"
#include "KivoCore/KivoPreferences.h"
#include "Platform/BoundedJson.h"
#include "Platform/Defaults.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kivo {

// These names are part of the preference keys, so changing one would leave customizations saved
// under the old name unread.
std::string_view rawValue(WheelOperationGroup group)
{
    switch (group) {
    case WheelOperationGroup::imageConvert: return "imageConvert";
    case WheelOperationGroup::imageTools: return "imageTools";
    case WheelOperationGroup::videoConvert: return "videoConvert";
    case WheelOperationGroup::videoTools: return "videoTools";
    case WheelOperationGroup::audioConvert: return "audioConvert";
    case WheelOperationGroup::audioTools: return "audioTools";
    case WheelOperationGroup::pdfConvert: return "pdfConvert";
    case WheelOperationGroup::pdfTools: return "pdfTools";
    case WheelOperationGroup::documentConvert: return "documentConvert";
    case WheelOperationGroup::actions: return "actions";
    }
    return "actions";
}

std::optional<WheelOperationGroup> wheelOperationGroupFromRawValue(std::string_view raw)
{
    for (WheelOperationGroup group : allWheelOperationGroups) {
        if (rawValue(group) == raw)
            return group;
    }
    return std::nullopt;
}

std::string title(WheelOperationGroup group)
{
    switch (group) {
    case WheelOperationGroup::imageConvert: return coreLocalized("Image convert");
    case WheelOperationGroup::imageTools: return coreLocalized("Image tools");
    case WheelOperationGroup::videoConvert: return coreLocalized("Video convert");
    case WheelOperationGroup::videoTools: return coreLocalized("Video tools");
    case WheelOperationGroup::audioConvert: return coreLocalized("Audio convert");
    case WheelOperationGroup::audioTools: return coreLocalized("Audio tools");
    case WheelOperationGroup::pdfConvert: return coreLocalized("PDF convert");
    case WheelOperationGroup::pdfTools: return coreLocalized("PDF tools");
    case WheelOperationGroup::documentConvert: return coreLocalized("Document convert");
    case WheelOperationGroup::actions: return coreLocalized("Actions");
    }
    return {};
}

std::optional<WheelOperationGroup> wheelOperationGroup(OperationKind kind, const std::vector<FileItem>& items)
{
    // Tested before the items, so that even an empty selection has the actions group.
    if (kind == OperationKind::action)
        return WheelOperationGroup::actions;
    if (items.empty())
        return std::nullopt;
    FileKind fileKind = items.front().kind;
    // A single item of another kind leaves the selection without a group: an image beside a video
    // gets neither image nor video operations.
    if (std::any_of(items.begin(), items.end(), [&](const FileItem& item) { return item.kind != fileKind; }))
        return std::nullopt;
    bool convert = kind == OperationKind::convert;
    switch (fileKind) {
    case FileKind::image: return convert ? WheelOperationGroup::imageConvert : WheelOperationGroup::imageTools;
    case FileKind::video: return convert ? WheelOperationGroup::videoConvert : WheelOperationGroup::videoTools;
    case FileKind::audio: return convert ? WheelOperationGroup::audioConvert : WheelOperationGroup::audioTools;
    case FileKind::pdf: return convert ? WheelOperationGroup::pdfConvert : WheelOperationGroup::pdfTools;
    // Documents have a convert group but no tools group. The explicit optional gives both branches
    // of the conditional a common type.
    case FileKind::document: return convert ? std::optional(WheelOperationGroup::documentConvert) : std::nullopt;
    default: return std::nullopt;
    }
}

// Runs two passes over one filter. With order [c, x, a], hidden {b} and available [a, b, c, d],
// the first pass takes c and a and drops the unavailable x, the second adds d: [c, a, d]. With
// hidden ones included the result is [c, a, b, d].
std::vector<std::string> WheelCustomization::orderedIDs(const std::vector<std::string>& available, bool includingHidden) const
{
    std::set<std::string> availableSet(available.begin(), available.end());
    std::set<std::string> taken;
    std::vector<std::string> result;
    auto consider = [&](const std::string& id) {
        // The insertion doubles as the duplicate test: it reports false for an id that an earlier
        // step has already placed.
        if (!availableSet.count(id) || (!includingHidden && hidden.count(id)) || !taken.insert(id).second)
            return;
        result.push_back(id);
    };
    std::for_each(order.begin(), order.end(), consider);
    std::for_each(available.begin(), available.end(), consider);
    return result;
}

// A new id goes to the end of the order, while one already there keeps its place. Pinning also
// makes a hidden operation visible again.
void WheelCustomization::pin(const std::string& id)
{
    if (std::find(order.begin(), order.end(), id) == order.end())
        order.push_back(id);
    hidden.erase(id);
}

// Takes the id out of both lists, so unpinning does not hide the operation: it falls back to its
// place among the available ones.
void WheelCustomization::unpin(const std::string& id)
{
    std::erase(order, id);
    hidden.erase(id);
}

nlohmann::json WheelCustomization::toJson() const
{
    return { { "order", order }, { "hidden", hidden } };
}

std::optional<WheelCustomization> WheelCustomization::fromJson(const nlohmann::json& json)
{
    auto strings = [&](const char* key) -> std::optional<std::vector<std::string>> {
        // The object test comes first because at() throws on other JSON types. Input that could
        // not be parsed is no object either and so ends here as nothing.
        if (!json.is_object() || !json.contains(key) || !json.at(key).is_array())
            return std::nullopt;
        std::vector<std::string> list;
        for (const auto& element : json.at(key)) {
            // One element that is not a string rejects the whole customization, not just that
            // entry.
            if (!element.is_string())
                return std::nullopt;
            list.push_back(element.get<std::string>());
        }
        return list;
    };
    auto order = strings("order");
    auto hidden = strings("hidden");
    if (!order || !hidden)
        return std::nullopt;
    // Repeated hidden ids merge in the set. Repeats in the order are kept here and dropped later
    // by orderedIDs().
    return WheelCustomization { *order, std::set<std::string>(hidden->begin(), hidden->end()) };
}

std::string wheelCustomizationKey(WheelOperationGroup group)
{
    return "kivo.wheel." + std::string(rawValue(group));
}

WheelCustomization KivoPreferences::customization(WheelOperationGroup group) const
{
    std::optional<Data> data = defaults().dataValue(wheelCustomizationKey(group));
    if (!data)
        return {};
    // The view borrows the bytes of data without copying them, so data has to outlive the parsing.
    nlohmann::json json = parseBoundedJsonOrDiscarded(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    return WheelCustomization::fromJson(json).value_or(WheelCustomization {});
}

void KivoPreferences::setCustomization(const WheelCustomization& customization, WheelOperationGroup group)
{
    // The ids must be valid UTF-8: dump() throws on other bytes, and then nothing is stored.
    std::string text = customization.toJson().dump();
    defaults().setData(wheelCustomizationKey(group), Data(text.begin(), text.end()));
}

// Removing the record, unlike storing an empty one, leaves no trace; customization() returns an
// empty value either way.
void KivoPreferences::resetCustomization(WheelOperationGroup group)
{
    defaults().remove(wheelCustomizationKey(group));
}

}
