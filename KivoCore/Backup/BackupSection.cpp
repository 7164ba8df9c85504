#include "KivoCore/Backup/BackupSection.h"

#include "Platform/Defaults.h"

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
    auto copy = std::make_shared<DefaultsBackupCheckpoint>(*this);
    return { [copy] { copy->restore(); } };
}

}
