/*
 * Captures what a defaults store holds for a set of keys and puts it back, either from memory in
 * the same process or from a JSON record after a restart. The constructor reads the store once,
 * and restore() and saved() both work from that copy, so later changes to the store do not reach
 * them. restoreSaved() takes the record saved() makes and needs no checkpoint object, just a store
 * to write to.
 */
#include "KivoCore/Backup/BackupSection.h"

#include "KivoCore/Backup/BackupError.h"
#include "Platform/Base64.h"
#include "Platform/BoundedJson.h"
#include "Platform/Defaults.h"
#include "Platform/JsonWriter.h"

namespace kivo {

DefaultsBackupCheckpoint::DefaultsBackupCheckpoint(std::shared_ptr<Defaults> defaults, std::set<std::string> keys)
    : m_defaults(std::move(defaults)), m_keys(std::move(keys))
{
    for (const std::string& key : m_keys) {
        if (std::optional<nlohmann::json> value = m_defaults->object(key))
            m_values.emplace(key, *value);
    }
}

void DefaultsBackupCheckpoint::restore() const
{
    for (const std::string& key : m_keys) {
        if (auto value = m_values.find(key); value != m_values.end())
            m_defaults->set(key, value->second);
        else
            m_defaults->remove(key);
    }
}

BackupCheckpoint DefaultsBackupCheckpoint::asCheckpoint() const
{
    // The closure shares ownership of a copy, so the returned checkpoint still works after this
    // object is gone.
    auto copy = std::make_shared<DefaultsBackupCheckpoint>(*this);
    return { [copy] { copy->restore(); }, saved() };
}

JSONValue DefaultsBackupCheckpoint::saved() const
{
    JSONValue values = JSONValue::object();
    for (const auto& [key, value] : m_values) {
        // JSON text cannot hold binary values, so they go under "data" as Base64. Anything else
        // goes under "json" as text: a stored 5 becomes {"json":"5"}.
        if (value.is_binary())
            values[key] = { { "data", base64Encode(std::vector<std::uint8_t>(value.get_binary().begin(), value.get_binary().end())) } };
        else
            values[key] = { { "json", writeJson(value) } };
    }
    return { { "keys", m_keys }, { "values", values } };
}

void DefaultsBackupCheckpoint::restoreSaved(Defaults& defaults, const JSONValue& saved)
{
    auto unreadable = [] { return BackupError::corrupted("The interrupted restore cannot be undone: its journal is unreadable."); };
    if (!saved.is_object() || !saved.contains("keys") || !saved.at("keys").is_array() || !saved.contains("values") || !saved.at("values").is_object())
        throw unreadable();
    // Everything is decoded before the first key is written.
    std::vector<std::pair<std::string, std::optional<nlohmann::json>>> writes;
    for (const JSONValue& key : saved.at("keys")) {
        if (!key.is_string())
            throw unreadable();
        auto found = saved.at("values").find(key.get<std::string>());
        // A key listed without a value was absent when the checkpoint was taken, so putting it
        // back means removing whatever is there now.
        if (found == saved.at("values").end()) {
            writes.emplace_back(key.get<std::string>(), std::nullopt);
        } else if (found->contains("data") && found->at("data").is_string()) {
            std::optional<std::vector<std::uint8_t>> bytes = base64Decode(found->at("data").get<std::string>());
            if (!bytes)
                throw unreadable();
            writes.emplace_back(key.get<std::string>(), nlohmann::json::binary(std::move(*bytes)));
        } else if (found->contains("json") && found->at("json").is_string()) {
            nlohmann::json value = parseBoundedJsonOrDiscarded(found->at("json").get<std::string>());
            if (value.is_discarded())
                throw unreadable();
            writes.emplace_back(key.get<std::string>(), std::move(value));
        } else {
            throw unreadable();
        }
    }
    for (const auto& [key, value] : writes) {
        if (value)
            defaults.set(key, *value);
        else
            defaults.remove(key);
    }
}

void BackupSection::restoreSaved(const JSONValue&)
{
    throw BackupError::corrupted("The interrupted restore cannot be undone: its journal is unreadable.");
}

}
