#include "KivoCore/Backup/DestinationsBackupSection.h"

#include "KivoCore/Backup/BackupError.h"
#include "KivoCore/Destinations/DestinationStore.h"
#include "KivoCore/KivoCoreStrings.h"

#include <set>

namespace kivo {

std::vector<BackupDestination> DestinationsBackupSection::readValue(const JSONValue& value)
{
    std::vector<BackupDestination> destinations;
    try {
        if (!value.is_array())
            throw RecordDecodingError("Expected an array.");
        for (const JSONValue& element : value)
            destinations.push_back(BackupDestination::fromJson(element));
    } catch (const std::exception& error) {
        throw BackupError::corrupted(coreLocalized("Invalid section data: ") + error.what());
    }
    std::set<QUuid> ids;
    for (const BackupDestination& destination : destinations) {
        bool pathIsValid = (destination.path.empty() || destination.path.front() == '/') && destination.path.find('\0') == std::string::npos;
        if (!ids.insert(destination.id).second || !pathIsValid)
            throw BackupError::corrupted("Invalid destination paths.");
    }
    return destinations;
}

JSONValue DestinationsBackupSection::exportValue() const
{
    JSONValue array = JSONValue::array();
    for (const BackupDestination& destination : m_store->backupPaths())
        array.push_back(normalizedBackupValue(destination.toJson()));
    return array;
}

BackupChangeSummary DestinationsBackupSection::preview(const JSONValue& value) const
{
    return { 0, int(readValue(value).size()), 0, { coreLocalized("Folder permissions do not travel. Re-allow access on first use.") } };
}

void DestinationsBackupSection::apply(const JSONValue& value)
{
    m_store->restorePaths(readValue(value));
}

BackupCheckpoint DestinationsBackupSection::checkpoint() const
{
    return { m_store->backupCheckpoint() };
}

}
