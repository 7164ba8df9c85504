/*
 * Keeps a crash record for each job and acts on the records of dead ones. A record is a run of
 * NUL-ended fields, a tag followed by its values, which append adds to a file locked since the
 * constructor. recoverAbandoned walks the folder, takes the lock of each record it can, and goes
 * through the fields: hidden items are renamed back, and noted folders are handed to
 * StaleStaging::removeAbandoned. The lock marks a job as alive, so it has to be held until the
 * job's work is placed or removed.
 */
#include "Platform/StagingJournal.h"

#include "Platform/AtomicFile.h"
#include "Platform/PrivateFolder.h"

#include <QtCore/QUuid>

#include <ctime>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view journalRecordPrefix = "job-";

// Fields end in NUL, so that any path a file system allows can be noted.
std::string journalField(std::string_view text)
{
    std::string field(text);
    field.push_back('\0');
    return field;
}

// Bytes after the last NUL are dropped as an unfinished field: "a\0b\0c" gives "a" and "b".
std::vector<std::string> journalFields(const std::string& bytes)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        fields.push_back(bytes.substr(start, end - start));
    return fields;
}

// "name.ext" as "name 2.ext"; a hidden file's leading dot is not an extension.
fs::path journalNumbered(const fs::path& original, int number)
{
    // "a.tar.gz" with number 2 becomes "a.tar 2.gz", and ".profile" becomes ".profile 2".
    const std::string name = original.filename().string();
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    return original.parent_path() / (stem + " " + std::to_string(number) + extension);
}

// Puts a hidden item back under a free visible name; the rename moves a link
// as a link and never replaces what is there.
std::optional<fs::path> journalBringBack(const fs::path& hidden, const fs::path& original)
{
    // A record is only text, so the pair is checked before the rename: both in one folder, the
    // hidden name starting with ".kivo-", and the item present and ours. An item the job had
    // already moved on fails the lstat and is left out.
    struct stat status {};
    if (hidden.parent_path() != original.parent_path() || !hidden.filename().string().starts_with(".kivo-")
        || ::lstat(hidden.c_str(), &status) != 0 || status.st_uid != ::geteuid())
        return std::nullopt;
    for (int number = 1; number <= 1000; ++number) {
        const fs::path candidate = number == 1 ? original : journalNumbered(original, number);
        try {
            moveNoReplace(hidden, candidate);
            return candidate;
        } catch (const fs::filesystem_error& error) {
            // Only a taken name is worth another number; a different error ends the search.
            if (error.code() != std::errc::file_exists)
                return std::nullopt;
        }
    }
    return std::nullopt;
}

}

StagingJournal::StagingJournal(const fs::path& journalFolder)
{
    if (journalFolder.empty())
        return;
    m_path = journalFolder / (std::string(journalRecordPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    // An unlocked record would pass for a dead job's, so without the lock this object stops
    // journalling, and append and the destructor do nothing.
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// Unlinks before the close gives up the lock, so the record's name is gone once the lock is free.
StagingJournal::~StagingJournal()
{
    if (m_fd < 0)
        return;
    ::unlink(m_path.c_str());
    ::close(m_fd);
}

void StagingJournal::append(const std::string& record)
{
    // One write of a whole record: a job killed between records leaves whole ones.
    if (m_fd >= 0 && ::write(m_fd, record.data(), record.size()) != static_cast<ssize_t>(record.size()))
        ::ftruncate(m_fd, 0);
}

void StagingJournal::noteStages(const fs::path& folder, std::string_view prefix, StaleStaging::Kind kind)
{
    append(journalField("stages") + journalField(folder.string()) + journalField(prefix)
        + journalField(kind == StaleStaging::Kind::folder ? "folder" : "file"));
}

void StagingJournal::noteHiddenNames(const std::vector<std::pair<fs::path, fs::path>>& names)
{
    // All pairs are joined first, so that one append writes them together.
    std::string record;
    for (const auto& [hidden, original] : names)
        record += journalField("hidden") + journalField(hidden.string()) + journalField(original.string());
    append(record);
}

fs::path StagingJournal::defaultFolder()
{
    try {
        return PrivateFolder::ensure(PrivateFolder::state() / "staging");
    } catch (const std::exception&) {
        // An empty path turns journalling off in the constructor and makes recoverAbandoned return
        // at once.
        return {};
    }
}

std::vector<fs::path> StagingJournal::recoverAbandoned(const fs::path& journalFolder)
{
    std::vector<fs::path> restored;
    std::error_code error;
    if (journalFolder.empty())
        return restored;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    for (fs::directory_iterator walk(journalFolder, error), end; !error && walk != end; walk.increment(error)) {
        const fs::path record = walk->path();
        if (!record.filename().string().starts_with(journalRecordPrefix))
            continue;
        // O_NONBLOCK keeps a FIFO of that name from stalling the recovery, and O_NOFOLLOW refuses
        // a link.
        const int fd = ::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A job still at work holds its record's lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        std::string bytes;
        char buffer[65'536];
        for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(count));
        // A record made this minute and still empty may be one whose job has
        // not taken its lock yet.
        struct stat status {};
        // With now at 1000 s, an empty record changed at 950 is kept (950 > 940) and one changed
        // at 930 goes.
        if (bytes.empty() && (::fstat(fd, &status) != 0 || status.st_mtim.tv_sec > now.tv_sec - 60)) {
            ::close(fd);
            continue;
        }
        const std::vector<std::string> fields = journalFields(bytes);
        for (std::size_t i = 0; i < fields.size();) {
            if (fields[i] == "hidden" && i + 2 < fields.size()) {
                if (auto back = journalBringBack(fields[i + 1], fields[i + 2]))
                    restored.push_back(*back);
                i += 3;
            } else if (fields[i] == "stages" && i + 3 < fields.size()) {
                StaleStaging::removeAbandoned(fields[i + 1], fields[i + 2],
                    fields[i + 3] == "folder" ? StaleStaging::Kind::folder : StaleStaging::Kind::file, now);
                i += 4;
            } else {
                // An unknown or cut-off tag gives no length to skip by, so the rest of the record
                // is left unread.
                break;
            }
        }
        ::unlink(record.c_str());
        ::close(fd);
    }
    return restored;
}

}
