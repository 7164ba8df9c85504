/*
 * Builds the three kinds of backup error, localizing each message when the error is created; only
 * newerVersion() sets a version number, and only corrupted() sets a detail, kept in its localized
 * form.
 */
#include "KivoCore/Backup/BackupError.h"

#include "KivoCore/KivoCoreStrings.h"

namespace kivo {

BackupError BackupError::newerVersion(std::int64_t version)
{
    return { Case::newerVersion, coreLocalized("This backup was made by a newer Kivo. Please update first."), {}, version };
}

BackupError BackupError::corrupted(const std::string& detail)
{
    std::string localizedDetail = coreLocalized(detail);
    return { Case::corrupted, coreLocalizedFormat("This backup could not be restored. %@", { localizedDetail }), localizedDetail };
}

BackupError BackupError::notABackup()
{
    return { Case::notABackup, coreLocalized("This file is not a Kivo backup.") };
}

}
