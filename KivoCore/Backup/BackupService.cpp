/*
 * Moves settings between sections and backup files, and makes restoring them reversible. Bytes are
 * size checked, decoded and validated into a document, whose entries are then matched to the
 * registered sections by raw id. The safety folder is the state that outlives a call: it holds the
 * safety backups and, while a restore is running, its journal. A journal found there means a
 * restore did not finish, so restore() and restorePrevious() deal with it before they do anything
 * else.
 */
#include "KivoCore/Backup/BackupService.h"

#include "KivoCore/Backup/BackupError.h"
#include "KivoCore/KivoCoreStrings.h"
#include "Platform/BoundedJson.h"
#include "Platform/AtomicFile.h"
#include "Platform/JsonWriter.h"

#include <QtCore/QUuid>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

namespace {

// Uses lstat, so a symbolic link counts as not regular even when it points to a regular file. A
// missing path, or one that cannot be examined, gives false too.
bool isRegularFile(const std::filesystem::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Removes one file, never a folder or what a link points to.
void unlinkRegularFile(const std::filesystem::path& path)
{
    if (!isRegularFile(path))
        throw std::filesystem::filesystem_error("Not a regular file", path, std::make_error_code(std::errc::operation_not_permitted));
    if (::unlink(path.c_str()) != 0)
        throw std::filesystem::filesystem_error("Cannot remove", path, std::error_code(errno, std::generic_category()));
}

// A filesystem error's what() can also carry the operation and paths, so just the system's reason
// is taken from its code.
std::string describe(const std::exception& error)
{
    if (auto system = dynamic_cast<const std::filesystem::filesystem_error*>(&error))
        return system->code().message();
    return error.what();
}

// A BackupError passes through unchanged, so a wrong format or a newer version keeps its own case.
// Any other exception becomes `corrupted` with its text as the detail.
BackupDocument decodeForReading(const std::vector<std::uint8_t>& bytes)
{
    try {
        return BackupDocument::decode(bytes);
    } catch (const BackupError&) {
        throw;
    } catch (const std::exception& error) {
        throw BackupError::corrupted(error.what());
    }
}

}

// Matches 13 digits, a dot, 6 digits, then an uppercase UUID, as writeSafetyBackup() builds them.
// Cleanup deletes only files that pass this, so a change to the name format must be made in both
// places.
bool isServiceSafetyBackupName(const std::string& fileName)
{
    static const std::regex pattern(R"(^\d{13}\.\d{6}-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.kivobackup$)");
    return std::regex_match(fileName, pattern);
}

BackupSafetyCleanupError::BackupSafetyCleanupError(std::map<std::filesystem::path, std::string> failures)
    : Error([&] {
        // The base class is initialized before m_failures, so the text is built from the map
        // before the map is moved away.
        std::string text;
        for (const auto& [path, message] : failures) {
            // Appended piece by piece: a temporary string begun with a literal
            // made GCC 12 at -O3 warn of a copy of impossible size.
            if (!text.empty())
                text += '\n';
            text += path.filename().string();
            text += ": ";
            text += message;
        }
        return text;
    }())
    , m_failures(std::move(failures))
{
}

BackupService::BackupService(std::vector<std::shared_ptr<BackupSection>> sections, std::string appVersion, RemoveFile removeSafetyFile)
    : m_sections(std::move(sections)), m_appVersion(std::move(appVersion))
    , m_removeSafetyFile(removeSafetyFile ? std::move(removeSafetyFile) : RemoveFile(unlinkRegularFile))
{
}

std::vector<std::uint8_t> BackupService::make(const std::set<BackupSectionID>& including) const
{
    std::map<std::string, JSONValue> sections;
    for (const auto& section : m_sections) {
        // A requested id with no registered section is left out of the file without an error.
        if (including.count(section->id()))
            sections[std::string(rawValue(section->id()))] = section->exportValue();
    }
    return BackupDocument(m_appVersion, std::chrono::system_clock::now(), std::move(sections)).encode();
}

BackupDocument BackupService::read(const std::vector<std::uint8_t>& bytes) const
{
    // Checked before decoding, so oversized input is never parsed. Exactly 20 * 1024 * 1024 bytes
    // is still accepted.
    if (std::int64_t(bytes.size()) > BackupLimits::maximumDocumentBytes)
        throw BackupError::corrupted("Backup exceeds 20 MB.");
    BackupDocument document = decodeForReading(bytes);
    document.validate();
    return document;
}

BackupDocument BackupService::readFile(const std::filesystem::path& file) const
{
    return read(BackupLimits::readData(file, BackupLimits::maximumDocumentBytes));
}

std::map<BackupSectionID, BackupChangeSummary> BackupService::preview(const BackupDocument& document) const
{
    document.validate();
    std::map<BackupSectionID, BackupChangeSummary> summaries;
    // Goes by the registered sections, so document content without one is left out of the result.
    // The first section that rejects its content ends the whole preview with its exception.
    for (const auto& section : m_sections) {
        auto content = document.sections.find(std::string(rawValue(section->id())));
        if (content != document.sections.end())
            summaries[section->id()] = section->preview(content->second);
    }
    return summaries;
}

std::filesystem::path BackupService::writeSafetyBackup(const std::filesystem::path& directory, const std::map<std::string, JSONValue>& sections) const
{
    auto now = std::chrono::system_clock::now();
    char stamp[32];
    // Zero padding to a fixed width makes name order equal time order, which safetyBackups() sorts
    // by. 1700000000.5 seconds gives "0001700000000.500000": 13 digits, a dot and 6 digits, 20
    // characters in all.
    std::snprintf(stamp, sizeof stamp, "%020.6f", std::chrono::duration<double>(now.time_since_epoch()).count());
    std::string name = std::string(stamp) + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() + ".kivobackup";
    std::vector<std::uint8_t> bytes = BackupDocument(m_appVersion, now, sections).encode();
    std::filesystem::path path = directory / name;
    writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), { ReplaceMode::noReplace });
    return path;
}

BackupRestoreResult BackupService::restore(const BackupDocument& document, const std::set<BackupSectionID>& sectionIDs,
    const std::filesystem::path& safetyDirectory, bool fromSafetyBackup) const
{
    // Must come first: an unfinished restore has to be rolled back before the checkpoints below
    // are taken, or they would record a half-restored state. Its warnings start off this call's
    // result.
    BackupRestoreResult result = recoverInterruptedRestore(safetyDirectory).value_or(BackupRestoreResult {});
    preview(document); // every section with content checks it before anything changes

    std::vector<std::shared_ptr<BackupSection>> targets;
    for (const auto& section : m_sections) {
        if (sectionIDs.count(section->id()) && document.sections.count(std::string(rawValue(section->id()))))
            targets.push_back(section);
    }
    // Nothing chosen is in the document, so no safety backup is written and no older one is
    // pruned.
    if (targets.empty())
        return result;

    std::map<BackupSectionID, BackupCheckpoint> checkpoints;
    std::map<std::string, JSONValue> current;
    for (const auto& section : targets) {
        // The checkpoint serves rollback and the journal, while the exported value goes into the
        // safety backup that a later undo reads. Both are taken for every target before the first
        // one is applied.
        checkpoints[section->id()] = section->checkpoint();
        current[std::string(rawValue(section->id()))] = section->exportValue();
    }
    std::filesystem::create_directories(safetyDirectory);
    std::filesystem::path safety = writeSafetyBackup(safetyDirectory, current);
    step("safety backup written");

    nlohmann::json journal = { { "safetyBackup", safety.filename().string() }, { "sections", nlohmann::json::array() },
        { "checkpoints", nlohmann::json::object() } };
    for (const auto& section : targets) {
        std::string id(rawValue(section->id()));
        // Each target is listed even when it has no saved checkpoint; recovery then turns to the
        // safety backup for it.
        journal["sections"].push_back(id);
        if (const JSONValue& saved = checkpoints.at(section->id()).saved; !saved.is_null())
            journal["checkpoints"][id] = saved;
    }
    std::string journalText = writeJson(journal);
    // recoverInterruptedRestore() reads the journal with this same limit, 4 * 20 MB = 80 MB, so a
    // larger one could not be read back after a crash. Refusing here comes before any section has
    // changed.
    if (std::int64_t(journalText.size()) > maximumJournalBytes)
        throw BackupError::corrupted("The current settings are too large to restore over safely.");
    writeFileAtomically(safetyDirectory / journalName, journalText);
    step("journal written");

    std::vector<std::shared_ptr<BackupSection>> attempted;
    try {
        for (const auto& section : targets) {
            // Recorded before the change is made, so a section that throws halfway through is
            // rolled back as well.
            attempted.push_back(section);
            const JSONValue& value = document.sections.at(std::string(rawValue(section->id())));
            if (fromSafetyBackup)
                section->restoreSnapshot(value);
            else
                section->apply(value);
            step("applied " + std::string(rawValue(section->id())));
        }
    } catch (...) {
        // Goes from the last attempted section back to the first, so the changes are undone in the
        // opposite order to the one they were made in.
        for (auto section = attempted.rbegin(); section != attempted.rend(); ++section) {
            try {
                checkpoints.at((*section)->id()).rollback();
            } catch (...) {
            }
        }
        std::filesystem::remove(safetyDirectory / journalName);
        throw;
    }
    step("all applied");
    // This is the point where the restore becomes final. If the process dies before it, the
    // journal is still there and the next recovery undoes every section, even though all of them
    // had been applied.
    std::filesystem::remove(safetyDirectory / journalName);

    std::vector<std::filesystem::path> existing;
    try {
        existing = safetyBackups(safetyDirectory);
    } catch (const std::exception& error) {
        // The restore is already complete here, so trouble with old safety backups becomes a
        // warning and not an exception.
        result.warnings.push_back(coreLocalized("Could not list safety backups for cleanup: ") + describe(error));
        return result;
    }
    // Other "*.kivobackup" files in the folder neither count towards the number kept nor get
    // deleted.
    std::erase_if(existing, [](const std::filesystem::path& path) { return !isServiceSafetyBackupName(path.filename().string()); });
    // The list is oldest first, so this removes from the front until five remain: with 7 files,
    // indexes 0 and 1 go, as 2 + 5 < 7 is false. With five or fewer the loop does not run.
    for (std::size_t i = 0; i + safetyBackupsKept < existing.size(); ++i) {
        try {
            m_removeSafetyFile(existing[i]);
        } catch (const std::exception& error) {
            result.warnings.push_back(coreLocalized("Could not remove an older safety backup: ") + describe(error));
        }
    }
    return result;
}

std::optional<BackupRestoreResult> BackupService::recoverInterruptedRestore(const std::filesystem::path& safetyDirectory) const
{
    const std::filesystem::path journalPath = safetyDirectory / journalName;
    if (!isRegularFile(journalPath))
        return std::nullopt;
    BackupRestoreResult result;
    auto failed = [&](const std::exception& error) {
        result.warnings.push_back(coreLocalized("An interrupted restore could not be undone: ") + describe(error));
    };
    std::vector<std::uint8_t> bytes;
    nlohmann::json journal;
    try {
        bytes = BackupLimits::readData(journalPath, maximumJournalBytes);
        journal = parseBoundedJsonOrDiscarded(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!journal.is_object() || !journal.contains("sections") || !journal.at("sections").is_array())
            throw BackupError::corrupted("The interrupted restore cannot be undone: its journal is unreadable.");
    } catch (const std::exception& error) {
        failed(error);
        // An empty object makes the lookups below find no sections, so control runs on to the end,
        // where the warning causes the journal to be set aside.
        journal = nlohmann::json::object();
    }
    std::set<std::string> interrupted;
    for (const auto& id : journal.value("sections", nlohmann::json::array())) {
        if (id.is_string())
            interrupted.insert(id.get<std::string>());
    }
    const nlohmann::json checkpoints = journal.value("checkpoints", nlohmann::json::object());
    // Sections whose checkpoint the journal holds come back exactly from it;
    // others (written by an older journal) from the safety backup it names.
    std::optional<BackupDocument> snapshot;
    // Reads the safety backup on first need and keeps it for the sections that follow. It throws
    // when the file cannot be used, so it has to be called inside the try of the loop below.
    auto readSnapshot = [&]() -> const BackupDocument& {
        if (!snapshot) {
            std::string name = journal.value("safetyBackup", std::string());
            // The required pattern has no room for a path separator, so the name can only mean a
            // file directly in the safety folder.
            if (!isServiceSafetyBackupName(name))
                throw BackupError::corrupted("The interrupted restore cannot be undone: its journal is unreadable.");
            snapshot = read(BackupLimits::readData(safetyDirectory / name, BackupLimits::maximumDocumentBytes));
        }
        return *snapshot;
    };
    for (const auto& section : m_sections) {
        std::string id(rawValue(section->id()));
        if (!interrupted.count(id))
            continue;
        try {
            if (checkpoints.is_object() && checkpoints.contains(id))
                section->restoreSaved(checkpoints.at(id));
            else if (readSnapshot().sections.count(id))
                section->restoreSnapshot(readSnapshot().sections.at(id));
        } catch (const std::exception& error) {
            // Each section is tried by itself, so one that cannot be put back adds a warning and
            // the rest are still recovered.
            failed(error);
        }
    }
    if (result.warnings.empty()) {
        std::filesystem::remove(journalPath);
    } else {
        // Kept for a look, out of the way of every later restore and undo.
        std::filesystem::path aside = journalPath;
        aside += ".failed";
        std::filesystem::rename(journalPath, aside);
    }
    return result;
}

BackupRestoreResult BackupService::restorePrevious(const std::filesystem::path& safetyDirectory) const
{
    std::optional<BackupRestoreResult> recovery = recoverInterruptedRestore(safetyDirectory);
    std::vector<std::filesystem::path> backups = safetyBackups(safetyDirectory);
    if (backups.empty())
        throw BackupError::corrupted("No previous state is available.");
    BackupDocument document = readFile(backups.back());
    std::set<BackupSectionID> all(allBackupSectionIDs.begin(), allBackupSectionIDs.end());
    // Undoing is itself a restore, so the state it replaces first goes into a new safety backup.
    BackupRestoreResult result = restore(document, all, safetyDirectory, true);
    // The recovery above has already removed or renamed the journal, so the one inside restore()
    // finds nothing to report. The earlier warnings would be lost if they were not added here.
    if (recovery)
        result.warnings.insert(result.warnings.begin(), recovery->warnings.begin(), recovery->warnings.end());
    return result;
}

void BackupService::step(const std::string& name) const
{
    if (m_stepHook)
        m_stepHook(name);
}

std::vector<std::filesystem::path> BackupService::safetyBackups(const std::filesystem::path& directory)
{
    std::error_code missing;
    // A folder that does not exist yet gives an empty list, where the directory iterator would
    // throw.
    if (!std::filesystem::exists(std::filesystem::symlink_status(directory, missing)))
        return {};
    std::vector<std::filesystem::path> result;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() == ".kivobackup" && isRegularFile(entry.path()))
            result.push_back(entry.path());
    }
    std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    return result;
}

void BackupService::removeClipboardHistorySafetyBackups(const std::filesystem::path& directory) const
{
    std::map<std::filesystem::path, std::string> failures;
    for (const std::filesystem::path& path : safetyBackups(directory)) {
        if (!isServiceSafetyBackupName(path.filename().string()))
            continue; // only what this service wrote
        try {
            // Decoded without validate(), so a file whose content breaks the backup limits is
            // still recognized and removed.
            BackupDocument document = decodeForReading(BackupLimits::readData(path, BackupLimits::maximumDocumentBytes));
            if (document.sections.count("clipboardHistory"))
                m_removeSafetyFile(path);
        } catch (const std::exception& error) {
            // Failures are gathered and thrown together after the loop, so one bad file does not
            // keep the others from being removed. A file that cannot be decoded is reported too,
            // since whether it holds clipboard history is unknown.
            failures[path] = describe(error);
        }
    }
    if (!failures.empty())
        throw BackupSafetyCleanupError(std::move(failures));
}

}
