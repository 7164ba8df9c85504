#include "KivoCore/Recipes/VersionedRecords.h"

#include "KivoCore/Recipes/RecipeError.h"
#include "KivoCore/Recipes/RecipeModel.h"
#include "Platform/BoundedJson.h"
#include "Platform/JsonWriter.h"

namespace kivo {

VersionedRecords VersionedRecords::read(const std::optional<std::vector<std::uint8_t>>& data)
{
    if (!data)
        return { { { "schemaVersion", 1 } }, nlohmann::json::array() };
    nlohmann::json envelope = parseBoundedJsonOrDiscarded(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!envelope.is_object() || !envelope.contains("schemaVersion") || !envelope.at("schemaVersion").is_number_integer()
        || !envelope.contains("records") || !envelope.at("records").is_array())
        throw RecipeError::unreadableStore();
    std::int64_t version = envelope.at("schemaVersion").get<std::int64_t>();
    if (version != 1)
        throw RecipeError::unsupportedStoreVersion(version);
    nlohmann::json records = envelope.at("records");
    return { std::move(envelope), std::move(records) };
}

std::vector<std::uint8_t> VersionedRecords::write() const
{
    nlohmann::json document = envelope;
    document["records"] = records;
    std::string text = writeJson(document, { .escapeSlashes = true, .wholeDoublesAsIntegers = true });
    return { text.begin(), text.end() };
}

std::optional<QUuid> recordID(const nlohmann::json& record)
{
    if (!record.is_object() || !record.contains("id") || !record.at("id").is_string())
        return std::nullopt;
    return uuidFromText(record.at("id").get<std::string>());
}

namespace {

void searchPolicyValue(const nlohmann::json& value, std::set<QUuid>& into)
{
    if (value.is_string()) {
        if (auto id = uuidFromText(value.get<std::string>()))
            into.insert(*id);
    } else if (value.is_structured()) {
        for (const auto& element : value)
            searchPolicyValue(element, into);
    }
}

}

void collectDestinationReferences(const nlohmann::json& value, std::set<QUuid>& into)
{
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (key == "outputPolicy")
                searchPolicyValue(member, into);
            else
                collectDestinationReferences(member, into);
        }
    } else if (value.is_array()) {
        for (const auto& element : value)
            collectDestinationReferences(element, into);
    }
}

}
