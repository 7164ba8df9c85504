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

std::string describe(const std::exception& error)
{
    if (auto system = dynamic_cast<const std::filesystem::filesystem_error*>(&error))
        return system->code().message();
    return error.what();
}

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

bool isServiceSafetyBackupName(const std::string& fileName)
{
    static const std::regex pattern(R"(^\d{13}\.\d{6}-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.kivobackup$)");
    return std::regex_match(fileName, pattern);
}

BackupSafetyCleanupError::BackupSafetyCleanupError(std::map<std::filesystem::path, std::string> failures)
    : Error([&] {
        std::string text;
        for (const auto& [path, message] : failures)
            text += (text.empty() ? "" : "\n") + path.filename().string() + ": " + message;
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
        if (including.count(section->id()))
            sections[std::string(rawValue(section->id()))] = section->exportValue();
    }
    return BackupDocument(m_appVersion, std::chrono::system_clock::now(), std::move(sections)).encode();
}

BackupDocument BackupService::read(const std::vector<std::uint8_t>& bytes) const
{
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
    recoverInterruptedRestore(safetyDirectory);
    preview(document); // every section with content checks it before anything changes

    std::vector<std::shared_ptr<BackupSection>> targets;
    for (const auto& section : m_sections) {
        if (sectionIDs.count(section->id()) && document.sections.count(std::string(rawValue(section->id()))))
            targets.push_back(section);
    }
    if (targets.empty())
        return {};

    std::map<BackupSectionID, BackupCheckpoint> checkpoints;
    std::map<std::string, JSONValue> current;
    for (const auto& section : targets) {
        checkpoints[section->id()] = section->checkpoint();
        current[std::string(rawValue(section->id()))] = section->exportValue();
    }
    std::filesystem::create_directories(safetyDirectory);
    std::filesystem::path safety = writeSafetyBackup(safetyDirectory, current);

    nlohmann::json journal = { { "safetyBackup", safety.filename().string() }, { "sections", nlohmann::json::array() } };
    for (const auto& section : targets)
        journal["sections"].push_back(std::string(rawValue(section->id())));
    writeFileAtomically(safetyDirectory / journalName, writeJson(journal));

    std::vector<std::shared_ptr<BackupSection>> attempted;
    try {
        for (const auto& section : targets) {
            attempted.push_back(section);
            const JSONValue& value = document.sections.at(std::string(rawValue(section->id())));
            if (fromSafetyBackup)
                section->restoreSnapshot(value);
            else
                section->apply(value);
        }
    } catch (...) {
        for (auto section = attempted.rbegin(); section != attempted.rend(); ++section) {
            try {
                checkpoints.at((*section)->id()).rollback();
            } catch (...) {
            }
        }
        std::filesystem::remove(safetyDirectory / journalName);
        throw;
    }
    std::filesystem::remove(safetyDirectory / journalName);

    BackupRestoreResult result;
    std::vector<std::filesystem::path> existing;
    try {
        existing = safetyBackups(safetyDirectory);
    } catch (const std::exception& error) {
        result.warnings.push_back(coreLocalized("Could not list safety backups for cleanup: ") + describe(error));
        return result;
    }
    std::erase_if(existing, [](const std::filesystem::path& path) { return !isServiceSafetyBackupName(path.filename().string()); });
    for (std::size_t i = 0; i + safetyBackupsKept < existing.size(); ++i) {
        try {
            m_removeSafetyFile(existing[i]);
        } catch (const std::exception& error) {
            result.warnings.push_back(coreLocalized("Could not remove an older safety backup: ") + describe(error));
        }
    }
    return result;
}

bool BackupService::recoverInterruptedRestore(const std::filesystem::path& safetyDirectory) const
{
    const std::filesystem::path journalPath = safetyDirectory / journalName;
    if (!isRegularFile(journalPath))
        return false;
    std::vector<std::uint8_t> bytes = BackupLimits::readData(journalPath, 64 * 1024);
    nlohmann::json journal = parseBoundedJsonOrDiscarded(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!journal.is_object() || !journal.contains("safetyBackup") || !journal.at("safetyBackup").is_string()
        || !journal.contains("sections") || !journal.at("sections").is_array())
        throw BackupError::corrupted("The interrupted restore cannot be undone: its journal is unreadable.");
    std::string name = journal.at("safetyBackup").get<std::string>();
    if (!isServiceSafetyBackupName(name))
        throw BackupError::corrupted("The interrupted restore cannot be undone: its journal is unreadable.");
    BackupDocument snapshot = read(BackupLimits::readData(safetyDirectory / name, BackupLimits::maximumDocumentBytes));
    std::set<std::string> interrupted;
    for (const auto& id : journal.at("sections")) {
        if (id.is_string())
            interrupted.insert(id.get<std::string>());
    }
    for (const auto& section : m_sections) {
        std::string id(rawValue(section->id()));
        if (interrupted.count(id) && snapshot.sections.count(id))
            section->restoreSnapshot(snapshot.sections.at(id));
    }
    std::filesystem::remove(journalPath);
    return true;
}

BackupRestoreResult BackupService::restorePrevious(const std::filesystem::path& safetyDirectory) const
{
    recoverInterruptedRestore(safetyDirectory);
    std::vector<std::filesystem::path> backups = safetyBackups(safetyDirectory);
    if (backups.empty())
        throw BackupError::corrupted("No previous state is available.");
    BackupDocument document = readFile(backups.back());
    std::set<BackupSectionID> all(allBackupSectionIDs.begin(), allBackupSectionIDs.end());
    return restore(document, all, safetyDirectory, true);
}

std::vector<std::filesystem::path> BackupService::safetyBackups(const std::filesystem::path& directory)
{
    std::error_code missing;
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
            BackupDocument document = decodeForReading(BackupLimits::readData(path, BackupLimits::maximumDocumentBytes));
            if (document.sections.count("clipboardHistory"))
                m_removeSafetyFile(path);
        } catch (const std::exception& error) {
            failures[path] = describe(error);
        }
    }
    if (!failures.empty())
        throw BackupSafetyCleanupError(std::move(failures));
}

}
