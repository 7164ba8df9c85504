#pragma once

#include "KivoCore/Backup/BackupSection.h"
#include "Platform/Error.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kivo {

struct BackupRestoreResult {
    std::vector<std::string> warnings;
};

// Safety backups that could not be read or removed, one line per file.
class BackupSafetyCleanupError : public Error {
public:
    explicit BackupSafetyCleanupError(std::map<std::filesystem::path, std::string> failures);
    const std::map<std::filesystem::path, std::string>& failures() const { return m_failures; }

private:
    std::map<std::filesystem::path, std::string> m_failures;
};

// Exports chosen sections, reads and checks backup files, previews and
// restores them, and undoes the last restore from the newest safety backup.
//
// A restore is all or nothing, also when the process dies in the middle:
// every section checks its content first; the current content of the sections
// to be replaced goes into a safety backup, and a journal holding each
// section's checkpoint as it is stored (and naming the safety backup) is
// written before the first section changes. A section that fails rolls the
// others back from their checkpoints; a restore cut short by a crash is rolled
// back from the journal's checkpoints by recoverInterruptedRestore(), which
// every restore and undo runs first and which the app runs at start. The
// journal goes once every section is restored. A journal that cannot be
// carried out is set aside with a warning, never left to block later restores.
class BackupService {
public:
    using RemoveFile = std::function<void(const std::filesystem::path&)>;

    // `appVersion` labels the files this service writes, safety backups included.
    BackupService(std::vector<std::shared_ptr<BackupSection>> sections, std::string appVersion, RemoveFile removeSafetyFile = {});

    std::vector<std::uint8_t> make(const std::set<BackupSectionID>& including) const;
    BackupDocument read(const std::vector<std::uint8_t>& bytes) const;
    BackupDocument readFile(const std::filesystem::path& file) const;
    std::map<BackupSectionID, BackupChangeSummary> preview(const BackupDocument& document) const;
    BackupRestoreResult restore(const BackupDocument& document, const std::set<BackupSectionID>& sections,
        const std::filesystem::path& safetyDirectory, bool fromSafetyBackup = false) const;
    BackupRestoreResult restorePrevious(const std::filesystem::path& safetyDirectory) const;
    // Rolls back a restore cut short; none when there was none. Its warnings
    // say what could not be put back (the journal is then set aside as
    // "<journal>.failed"). Restore and undo hand these warnings on in their result.
    std::optional<BackupRestoreResult> recoverInterruptedRestore(const std::filesystem::path& safetyDirectory) const;

    // Tests stop a restore at its named steps: "safety backup written",
    // "journal written", "applied <section id>", "all applied".
    using StepHook = std::function<void(const std::string& step)>;
    void setStepHookForTesting(StepHook hook) { m_stepHook = std::move(hook); }

    // Regular files named "*.kivobackup" directly in the folder, oldest first.
    static std::vector<std::filesystem::path> safetyBackups(const std::filesystem::path& directory);
    // Removes the safety backups this service wrote that hold clipboard history.
    void removeClipboardHistorySafetyBackups(const std::filesystem::path& directory) const;

    static constexpr const char* journalName = "restore-in-progress.json";
    static constexpr std::int64_t maximumJournalBytes = 4 * BackupLimits::maximumDocumentBytes;
    static constexpr int safetyBackupsKept = 5;

private:
    void step(const std::string& name) const;
    std::filesystem::path writeSafetyBackup(const std::filesystem::path& directory, const std::map<std::string, JSONValue>& sections) const;

    std::vector<std::shared_ptr<BackupSection>> m_sections;
    std::string m_appVersion;
    RemoveFile m_removeSafetyFile;
    StepHook m_stepHook;
};

// A name the service gives its safety backups: "%020.6f-<UUID>.kivobackup".
bool isServiceSafetyBackupName(const std::string& fileName);

}
