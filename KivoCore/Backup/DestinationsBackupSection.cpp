/*
 * Turns the destination list into a backup's JSON array and back, and hands it to the shared
 * store. Preview, apply and snapshot restore all send the incoming value through readValue, so the
 * store gets a list only after the whole array has decoded and passed the id and path checks.
 * Crash recovery goes another way: checkpoint saves the store's bytes as base64 text, and
 * restoreSaved returns them without decoding a single destination.
 */
#include "KivoCore/Backup/DestinationsBackupSection.h"

#include "KivoCore/Backup/BackupError.h"
#include "KivoCore/Destinations/DestinationStore.h"
#include "KivoCore/KivoCoreStrings.h"
#include "Platform/Base64.h"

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
    // insert reports false for an id it already holds, so a repeated id is refused here. Among
    // paths, "/a/b" and an empty one pass, while "a/b" fails because it does not start at the
    // root.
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

void DestinationsBackupSection::restoreSnapshot(const JSONValue& value)
{
    m_store->restorePaths(readValue(value), true);
}

BackupCheckpoint DestinationsBackupSection::checkpoint() const
{
    // backupCheckpoint fills bytes, so it has to run before saved is built. An absent optional is
    // saved as null rather than text, which lets restoreSaved hand the same absence back to the
    // store.
    std::optional<KivoPreferences::Data> bytes;
    BackupCheckpoint checkpoint { m_store->backupCheckpoint(&bytes) };
    checkpoint.saved = { { "bytes", bytes ? JSONValue(base64Encode(*bytes)) : JSONValue(nullptr) } };
    return checkpoint;
}

void DestinationsBackupSection::restoreSaved(const JSONValue& saved)
{
    if (!saved.is_object() || !saved.contains("bytes") || !(saved.at("bytes").is_null() || saved.at("bytes").is_string()))
        throw BackupError::corrupted("The interrupted restore cannot be undone: its journal is unreadable.");
    std::optional<KivoPreferences::Data> bytes;
    if (saved.at("bytes").is_string()) {
        bytes = base64Decode(saved.at("bytes").get<std::string>());
        if (!bytes)
            throw BackupError::corrupted("The interrupted restore cannot be undone: its journal is unreadable.");
    }
    m_store->putBackStoredBytes(bytes);
}

}
