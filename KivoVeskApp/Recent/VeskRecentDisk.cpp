/*
 * Keeps the recent images on disk: a folder per entry, named by its UUID, under shots or copied,
 * and an index.json that lists them. Call load first, because a write lists just what m_records
 * holds and then prunes the other entry folders. Changes go through m_records and then writeIndex.
 * An index that could not be read for a passing reason sets m_held, which makes the next write
 * merge it before replacing it. Folders are compared with their resolved place before use, so a
 * symbolic link below the root's parent is refused.
 */
#include "KivoVeskApp/Recent/VeskRecentDisk.h"

#include "KivoVeskApp/Recent/VeskRecentError.h"
#include "KivoVeskApp/Recent/VeskRecentThumbnail.h"

#include "KivoEngines/Image/PngCodec.h"
#include "KivoVesk/Capture/CaptureMode.h"
#include "KivoVesk/VeskDocumentArchive.h"
#include "KivoVesk/VeskRenderer.h"
#include "Platform/AtomicFile.h"
#include "Platform/BoundedJson.h"
#include "Platform/Log.h"
#include "Platform/PrivateFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

namespace fs = std::filesystem;

namespace {

const Logger& logger()
{
    static const Logger log("dev.kivo.KivoVesk", "Recent");
    return log;
}

[[noreturn]] void invalidIndex()
{
    throw VeskRecentError(VeskRecentError::Case::invalidIndex);
}

// The path with every symbolic link on the way resolved; a missing tail stays
// as written.
fs::path resolved(const fs::path& path)
{
    // weakly_canonical accepts a path whose end does not exist yet, which is needed for folders
    // about to be created. When it fails, the unresolved path is used for the comparison.
    std::error_code error;
    fs::path result = fs::weakly_canonical(path, error);
    if (error)
        return path.lexically_normal();
    return result.lexically_normal();
}

std::string withoutTrailingSlash(const fs::path& path)
{
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool isInside(const fs::path& path, const fs::path& folder)
{
    // The added slash keeps a sibling with the same beginning out: "/a/recent2/x" is not inside
    // "/a/recent". The folder itself does not count as inside either.
    const std::string prefix = withoutTrailingSlash(folder) + "/";
    const std::string text = withoutTrailingSlash(path);
    return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool samePath(const fs::path& a, const fs::path& b)
{
    return withoutTrailingSlash(a) == withoutTrailingSlash(b);
}

// The item's own type, without following a link at its end.
fs::file_status itemStatus(const fs::path& path, std::error_code& error)
{
    return fs::symlink_status(path, error);
}

// Reads at most `cap` bytes of a regular file that is not a link at its name.
std::string readCapped(const fs::path& path, std::int64_t cap)
{
    // O_NOFOLLOW makes the open fail when the name itself is a link, even if it was put there
    // after an earlier check. Callers pass their limit plus one, so a result longer than the limit
    // shows that the file is too big without reading it all.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw fs::filesystem_error("cannot open", path, std::error_code(errno, std::generic_category()));
    std::string bytes;
    char buffer[65536];
    while (std::int64_t(bytes.size()) < cap) {
        std::size_t want = std::size_t(std::min<std::int64_t>(sizeof buffer, cap - std::int64_t(bytes.size())));
        ssize_t got = ::read(fd, buffer, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Saved before close, which may change errno.
            int error = errno;
            ::close(fd);
            throw fs::filesystem_error("cannot read", path, std::error_code(error, std::generic_category()));
        }
        if (got == 0)
            break;
        bytes.append(buffer, std::size_t(got));
    }
    ::close(fd);
    return bytes;
}

std::string kindFolder(const VeskRecentRecord& record)
{
    return record.isCapture() ? "shots" : "copied";
}

// Staging folders get UUID names like real entries, so one left behind by a crash is removed by a
// later prune.
std::string freshName()
{
    return uuidText(QUuid::createUuid());
}

bool isKnownMode(const std::optional<std::string>& mode)
{
    return !mode || CaptureModes::fromRawValue(*mode).has_value();
}

// A thumbnail read back is kept only when it is a small PNG of exactly 100 x 100.
bool isUsableThumbnail(const std::string& bytes)
{
    if (bytes.empty() || std::int64_t(bytes.size()) > VeskRecentDisk::maximumThumbnailBytes)
        return false;
    // The declared size is checked before decoding, so a small file that claims a huge picture is
    // not unpacked.
    auto size = PngCodec::declaredSize(bytes);
    if (!size || size->width() != VeskRecentThumbnail::thumbnailPixels
        || size->height() != VeskRecentThumbnail::thumbnailPixels)
        return false;
    try {
        return !PngCodec::decode(bytes, "thumbnail.png").isNull();
    } catch (const std::exception&) {
        return false;
    }
}

// The entry folder's document when it reads whole; the record takes its pixel size.
std::optional<VeskDocument> readEntryDocument(const fs::path& folder, VeskRecentRecord& record)
{
    VeskDocument document;
    try {
        document = VeskDocumentArchive::read(folder);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto size = VeskRecentThumbnail::documentPixelSize(document);
    if (!size)
        return std::nullopt;
    // The document decides the size, and whatever the index said is replaced.
    record.pixelWidth = size->width;
    record.pixelHeight = size->height;
    return document;
}

// Tells damage from a passing failure. An unreadable archive or a missing path means the entry is
// lost; a permission error, for example, gives false and the entry is kept.
bool isArchiveOrMissing(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const VeskDocumentArchive::ArchiveError&) {
        return true;
    } catch (const fs::filesystem_error& error) {
        return error.code() == std::errc::no_such_file_or_directory || error.code() == std::errc::not_a_directory;
    } catch (...) {
        return false;
    }
}

}

VeskRecentDisk::VeskRecentDisk(const fs::path& root)
{
    if (root.empty())
        return;
    m_root = root.lexically_normal();
    fs::path trimmed = fs::path(withoutTrailingSlash(m_root));
    m_root = trimmed;
    // Links are resolved in the parent only and the last name is kept as written. A root that is
    // itself a link therefore resolves to something else than m_resolvedRoot and fails
    // checkSameLocation, while a linked parent is accepted. With an empty root both paths stay
    // empty and ensureFolders throws.
    m_resolvedRoot = (resolved(trimmed.parent_path()) / trimmed.filename()).lexically_normal();
}

bool VeskRecentDisk::holdsRecord(const QUuid& id) const
{
    return std::any_of(m_records.begin(), m_records.end(), [&](const auto& record) { return record.id == id; });
}

void VeskRecentDisk::checkSameLocation(const fs::path& relative) const
{
    const fs::path candidate = relative.empty() ? m_root : m_root / relative;
    const fs::path expected = relative.empty() ? m_resolvedRoot : m_resolvedRoot / relative;
    if (!samePath(resolved(candidate), expected))
        invalidIndex();
}

// The root comes first, since the two kind folders lie inside it. With create off, a missing
// folder is no error, so loading on a first run makes nothing on disk.
void VeskRecentDisk::ensureFolders(bool create)
{
    if (m_root.empty())
        invalidIndex();
    for (const char* relative : { "", "shots", "copied" }) {
        const fs::path folder = *relative ? m_root / relative : m_root;
        checkSameLocation(relative);
        std::error_code error;
        fs::file_status status = itemStatus(folder, error);
        if (error || !fs::exists(status)) {
            if (error && error != std::errc::no_such_file_or_directory)
                throw fs::filesystem_error("cannot inspect the recent folder", folder, error);
            if (!create)
                continue;
            PrivateFolder::ensure(folder);
            // Checked again because the path may resolve differently now that the folder exists.
            checkSameLocation(relative);
            status = itemStatus(folder, error);
            if (error)
                throw fs::filesystem_error("cannot inspect the recent folder", folder, error);
        }
        if (status.type() != fs::file_type::directory)
            invalidIndex();
    }
}

// The folder need not exist, as add asks for the path of a new entry. What already stands there
// must be a real directory, not a file or a link.
fs::path VeskRecentDisk::entryFolder(const VeskRecentRecord& record) const
{
    if (m_root.empty())
        invalidIndex();
    const std::string kind = kindFolder(record);
    const fs::path folder = m_root / kind / record.idString();
    const fs::path expected = m_resolvedRoot / kind / record.idString();
    if (!samePath(resolved(folder), expected) || !isInside(expected, m_resolvedRoot))
        invalidIndex();
    std::error_code error;
    fs::file_status status = itemStatus(folder, error);
    if (!error && fs::exists(status) && status.type() != fs::file_type::directory)
        invalidIndex();
    return folder;
}

std::string VeskRecentDisk::readIndex() const
{
    if (m_root.empty())
        invalidIndex();
    // The order goes from cheap to costly: type, size and place are checked before any content is
    // read. A missing file is reported as no_such_file_or_directory, which readParsedIndex needs
    // to tell it from a file that cannot be read.
    const fs::path file = m_root / "index.json";
    if (indexReadFaultForTesting)
        throw fs::filesystem_error("cannot read the recent index", file, indexReadFaultForTesting);
    std::error_code error;
    fs::file_status status = itemStatus(file, error);
    if (error)
        throw fs::filesystem_error("cannot inspect the recent index", file, error);
    if (!fs::exists(status))
        throw fs::filesystem_error("no recent index", file, std::make_error_code(std::errc::no_such_file_or_directory));
    if (status.type() != fs::file_type::regular)
        invalidIndex();
    auto size = fs::file_size(file, error);
    if (error)
        throw fs::filesystem_error("cannot inspect the recent index", file, error);
    if (std::int64_t(size) > maximumIndexBytes)
        invalidIndex();
    if (!samePath(resolved(file), m_resolvedRoot / "index.json"))
        invalidIndex();
    // The file may have grown since its size was taken, so the limit is enforced again on the
    // bytes actually read.
    std::string bytes = readCapped(file, maximumIndexBytes + 1);
    if (std::int64_t(bytes.size()) > maximumIndexBytes)
        invalidIndex();
    return bytes;
}

// Sorts failures by what the caller may do next. Missing allows a rebuild from the entry folders,
// transient means the index may still be good and must not be replaced, and corrupt covers one
// refused by readIndex, such as a link or an oversized file. Content of the wrong shape returns
// early with the outcome a new ParsedIndex starts with.
VeskRecentDisk::ParsedIndex VeskRecentDisk::readParsedIndex() const
{
    ParsedIndex parsed;
    std::string bytes;
    try {
        bytes = readIndex();
    } catch (const VeskRecentError&) {
        parsed.outcome = IndexRead::corrupt;
        return parsed;
    } catch (const fs::filesystem_error& failure) {
        parsed.error = failure.code();
        parsed.outcome = failure.code() == std::errc::no_such_file_or_directory ? IndexRead::missing : IndexRead::transient;
        return parsed;
    }
    nlohmann::json index = parseBoundedJsonOrDiscarded(bytes);
    if (index.is_discarded() || !index.is_object())
        return parsed;
    auto version = index.find("version");
    auto entries = index.find("entries");
    if (version == index.end() || !version->is_number_integer() || entries == index.end() || !entries->is_array())
        return parsed;
    auto number = version->get<std::int64_t>();
    // Version 1 is still read, while writeIndex writes 2; acceptEntries brings old content hashes
    // up to date.
    if (number != 1 && number != 2)
        return parsed;
    // One entry that does not decode costs that entry, not the whole list.
    for (const auto& object : *entries) {
        if (auto record = VeskRecentRecord::fromJson(object))
            parsed.entries.push_back(std::move(*record));
    }
    parsed.outcome = IndexRead::ok;
    return parsed;
}

bool VeskRecentDisk::hasEntryFolders() const
{
    for (const char* kind : { "shots", "copied" }) {
        // A missing kind folder sets the error and simply ends the loop, so it counts as empty.
        std::error_code error;
        for (fs::directory_iterator it(m_root / kind, error), end; !error && it != end; it.increment(error)) {
            if (uuidFromText(it->path().filename().string()))
                return true;
        }
    }
    return false;
}

std::vector<VeskRecentRecord> VeskRecentDisk::entriesFromFolders() const
{
    std::vector<VeskRecentRecord> found;
    for (const char* kind : { "shots", "copied" }) {
        std::error_code error;
        for (fs::directory_iterator it(m_root / kind, error), end; !error && it != end; it.increment(error)) {
            auto id = uuidFromText(it->path().filename().string());
            std::error_code statusError;
            if (!id || itemStatus(it->path(), statusError).type() != fs::file_type::directory || statusError)
                continue;
            VeskRecentRecord record;
            record.id = *id;
            // What the index alone knew (the capture's mode, title and source) is
            // gone; a capture is marked by a mode, so it takes the plainest one.
            if (std::string_view(kind) == "shots")
                record.mode = CaptureModes::rawValue(CaptureMode::area);
            const auto modified = fs::last_write_time(it->path(), statusError);
            if (statusError)
                continue;
            // The folder's modification time stands in for the lost date, converted from the file
            // clock to system time.
            record.date = VeskRecentRecord::dateFrom(std::chrono::time_point_cast<Clock::WallTime::duration>(
                std::chrono::file_clock::to_sys(modified)));
            if (readEntryDocument(it->path(), record))
                found.push_back(std::move(record));
        }
    }
    return found;
}

// The rebuilt records pass the same checks as entries from an index. Copied images have no hash at
// this point, and acceptEntries computes one for them.
void VeskRecentDisk::adoptEntryFolders(LoadResult& result)
{
    std::vector<VeskRecentRecord> found = entriesFromFolders();
    const std::size_t before = m_records.size();
    const std::size_t candidates = found.size();
    acceptEntries(std::move(found), result);
    logger().error("recent index missing; " + std::to_string(m_records.size() - before) + " of "
        + std::to_string(candidates) + " whole entry folders taken back into a new index");
}

// Appends the usable entries to m_records and leaves out each one that fails a check. Ids already
// in m_records win over the incoming ones, and among duplicates the newest is the one considered,
// thanks to the sort. The folder and its document must be readable, so an index line without its
// folder is dropped. The caller sorts again if m_records was not empty before.
void VeskRecentDisk::acceptEntries(std::vector<VeskRecentRecord> entries, LoadResult& result)
{
    sortNewestFirst(entries);
    std::vector<QUuid> seen;
    for (const auto& record : m_records)
        seen.push_back(record.id);
    for (auto record : entries) {
        if (std::find(seen.begin(), seen.end(), record.id) != seen.end())
            continue;
        seen.push_back(record.id);
        if (!VeskRecentThumbnail::isValidPixelSize(record.pixelWidth, record.pixelHeight))
            continue;
        if (!isKnownMode(record.mode))
            continue;
        if (m_records.size() >= maximumEntries)
            continue;
        fs::path folder;
        try {
            folder = entryFolder(record);
        } catch (const std::exception&) {
            continue;
        }
        std::optional<VeskDocument> read = readEntryDocument(folder, record);
        if (!read)
            continue;
        const VeskDocument& document = *read;
        if (record.isCapture()) {
            // Captures are matched by their flattened picture, whose hash matchingEntry computes
            // when needed and keeps in memory.
            record.contentHash.reset();
        } else if (!record.contentHash || record.contentHash->rfind("v2:", 0) != 0) {
            // A hash that is missing or lacks the "v2:" prefix cannot be compared with current
            // ones, so it is computed anew from the first layer's image. A copied entry without
            // any layer is left out.
            std::optional<std::string> hash;
            if (!document.layers.empty())
                hash = VeskRecentThumbnail::contentHash(document.layers.front().image);
            if (!hash)
                continue;
            record.contentHash = hash;
        }
        std::string thumbnail;
        try {
            thumbnail = readCapped(folder / "thumbnail.png", maximumThumbnailBytes + 1);
        } catch (const std::exception&) {
            thumbnail.clear();
        }
        if (!isUsableThumbnail(thumbnail)) {
            try {
                thumbnail = VeskRecentThumbnail::thumbnailPNG(document);
            } catch (const std::exception&) {
                continue;
            }
            try {
                // Failing to store the repaired thumbnail costs nothing now: the bytes in memory
                // are still used, and the next load makes it again.
                writeFileAtomically(folder / "thumbnail.png", thumbnail);
            } catch (const std::exception&) {
            }
        }
        result.thumbnails[record.id] = thumbnail;
        m_records.push_back(std::move(record));
    }
}

VeskRecentDisk::LoadResult VeskRecentDisk::load()
{
    LoadResult result;
    // A repeated call returns the records but no thumbnails, as those are handed out by the first
    // load and not kept here.
    if (m_didLoad) {
        result.records = m_records;
        return result;
    }
    m_didLoad = true;
    try {
        ensureFolders(false);
    } catch (const VeskRecentError&) {
        return result;
    } catch (const std::exception&) {
        // A folder we could not even look at may be readable later: hold the
        // index so that no write replaces or prunes what we did not see.
        m_held = true;
        logger().error("recent folder unreadable; entries left in place");
        return result;
    }
    ParsedIndex parsed = readParsedIndex();
    if (parsed.outcome == IndexRead::transient) {
        // The load ends before saveIndex, because writing now would replace the unread index with
        // an empty list and prune every entry folder it names.
        m_held = true;
        logger().error("recent index unreadable (" + parsed.error.message() + "); entries left in place");
        return result;
    }
    // A corrupt index matches neither branch, so the list stays empty and the save below writes it
    // that way.
    if (parsed.outcome == IndexRead::ok)
        acceptEntries(std::move(parsed.entries), result);
    else if (parsed.outcome == IndexRead::missing && hasEntryFolders())
        adoptEntryFolders(result);
    try {
        // Saved even if nothing was dropped, which stores the renewed hashes and sizes and prunes
        // leftover folders. A failure is ignored, since the records in memory remain usable.
        saveIndex();
    } catch (const std::exception&) {
    }
    result.records = m_records;
    return result;
}

void VeskRecentDisk::saveIndex()
{
    writeIndex(false);
}

void VeskRecentDisk::writeIndex(bool clearing)
{
    ensureFolders(true);
    const fs::path file = m_root / "index.json";
    std::error_code error;
    fs::file_status status = itemStatus(file, error);
    if (!error && fs::exists(status) && status.type() != fs::file_type::regular)
        invalidIndex();

    if (clearing) {
        // Clearing drops the hold without reading the old index, as its entries are meant to go.
        m_held = false;
    } else if (m_held) {
        // Before replacing an index we could not read, read it again: what it
        // lists joins our records, and an index that still cannot be read for a
        // passing reason is not overwritten.
        ParsedIndex parsed = readParsedIndex();
        if (parsed.outcome == IndexRead::transient)
            throw fs::filesystem_error("recent index still unreadable", file, parsed.error);
        LoadResult ignored;
        if (parsed.outcome == IndexRead::missing && hasEntryFolders())
            adoptEntryFolders(ignored);
        if (parsed.outcome == IndexRead::ok)
            acceptEntries(std::move(parsed.entries), ignored);
        if (parsed.outcome != IndexRead::corrupt) {
            // acceptEntries adds to the end, so the merged list is out of order until sorted.
            // Sorting before the cut makes the oldest entries the ones that go.
            sortNewestFirst(m_records);
            if (m_records.size() > maximumEntries)
                m_records.resize(maximumEntries);
        }
        // Reached only after the merge; while the index stays unreadable the throw above leaves
        // the hold in place for the next attempt.
        m_held = false;
    }

    nlohmann::ordered_json index;
    index["version"] = 2;
    index["entries"] = nlohmann::ordered_json::array();
    for (const auto& record : m_records)
        index["entries"].push_back(record.toJson());
    // Written before anything is pruned. If the program stops in between, folders without a record
    // remain, which the next prune removes, rather than records without a folder.
    writeFileAtomically(file, index.dump());

    for (auto it = m_captureHashes.begin(); it != m_captureHashes.end();) {
        if (holdsRecord(it->first))
            ++it;
        else
            it = m_captureHashes.erase(it);
    }
    prune();
}

// Deletes an item only if it has a UUID name, no record of that kind, is a real directory and
// resolves to a place inside the root. Other files in these folders are left alone.
void VeskRecentDisk::prune()
{
    for (const char* kind : { "shots", "copied" }) {
        std::vector<std::string> referenced;
        for (const auto& record : m_records) {
            if (kindFolder(record) == kind)
                referenced.push_back(record.idString());
        }
        const fs::path folder = m_root / kind;
        std::vector<fs::path> doomed;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (!uuidFromText(name))
                continue;
            if (std::find(referenced.begin(), referenced.end(), name) != referenced.end())
                continue;
            std::error_code statusError;
            fs::file_status status = itemStatus(it->path(), statusError);
            if (statusError || status.type() != fs::file_type::directory)
                continue;
            if (!isInside(resolved(it->path()), m_resolvedRoot))
                continue;
            doomed.push_back(it->path());
        }
        // Removal waits until the listing is finished, so the directory does not change under its
        // iterator.
        for (const auto& path : doomed)
            removeItemIfPresent(path);
    }
}

// Stores the record and, when a document is given, its folder, and returns the thumbnail's PNG.
// The new folder is built in full under a staging name, swapped in, and the index is written last;
// a failure at any stage throws after trying to restore the previous state. Without a document the
// entry must exist already: its record is replaced and its thumbnail read back.
std::string VeskRecentDisk::add(const VeskRecentRecord& record, const std::optional<VeskDocument>& document,
    const std::optional<QImage>& thumbnail)
{
    fs::path staging;
    fs::path backup;
    bool existed = false;
    fs::path final;
    std::string png;
    bool swapped = false;
    try {
        ensureFolders(true);
        final = entryFolder(record);
        // Both names lie beside the entry's folder, so the later swap is a rename within one
        // parent folder.
        staging = final.parent_path() / freshName();
        backup = final.parent_path() / freshName();
        std::error_code error;
        existed = fs::exists(itemStatus(final, error));
        if (document) {
            VeskDocumentArchive::write(*document, staging);
            png = VeskRecentThumbnail::thumbnailPNG(*document, thumbnail);
            writeFileAtomically(staging / "thumbnail.png", png);
            std::int64_t total = 0;
            for (fs::directory_iterator it(staging), end; it != end; ++it) {
                std::error_code sizeError;
                std::int64_t size = 0;
                if (fs::is_regular_file(itemStatus(it->path(), sizeError)) && !sizeError) {
                    auto fileSize = fs::file_size(it->path(), sizeError);
                    size = sizeError ? 0 : std::int64_t(fileSize);
                }
                // Compared by subtraction so the sum cannot overflow. With a limit of 100 and 70
                // counted, a file of 31 is refused because 31 is more than 30.
                if (size > maximumEntryBytes - total)
                    throw VeskRecentError(VeskRecentError::Case::invalidImage);
                total += size;
            }
            // Resolved again, since the place may have changed while the document was being
            // written.
            final = entryFolder(record);
            if (stepHookForTesting)
                stepHookForTesting("staged");
            if (!existed) {
                moveNoReplace(staging, final);
            } else {
                // One step: the new folder takes the entry's name and the old one
                // moves to the staging name, where it waits as the backup until the
                // index is written.
                exchangePaths(staging, final);
                backup = staging;
            }
            swapped = true;
            // The cached hash belonged to the former document; matchingEntry computes a new one
            // when it is next needed.
            m_captureHashes.erase(record.id);
        } else {
            png = readCapped(final / "thumbnail.png", maximumEntryBytes);
        }
    } catch (...) {
        // The swapped test matters because after an exchange the staging name holds the former
        // entry, which must not be deleted as rubbish.
        if (!staging.empty() && !swapped)
            removeItemIfPresent(staging);
        if (!backup.empty() && !swapped)
            removeItemIfPresent(backup);
        throw;
    }

    if (document && stepHookForTesting)
        stepHookForTesting("swapped");

    const std::vector<VeskRecentRecord> previous = m_records;
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                        [&](const auto& listed) { return listed.id == record.id; }),
        m_records.end());
    m_records.insert(m_records.begin(), record);
    sortNewestFirst(m_records);
    // An entry cut off here also loses its folder, through the prune in saveIndex.
    if (m_records.size() > maximumEntries)
        m_records.resize(maximumEntries);

    try {
        saveIndex();
    } catch (...) {
        m_records = previous;
        if (document) {
            try {
                // A new entry is simply removed. For a replaced one the second exchange brings the
                // former folder back to its name, and the backup name then holds the new one,
                // which is deleted below.
                if (!existed)
                    removeItemIfPresent(final);
                else
                    exchangePaths(backup, final);
            } catch (const std::exception&) {
            }
        }
        removeItemIfPresent(backup);
        if (staging != backup)
            removeItemIfPresent(staging);
        throw;
    }
    if (document) {
        // The prune in saveIndex may already have removed these folders, as no record names them,
        // so their absence is expected.
        removeItemIfPresent(backup);
        if (staging != backup)
            removeItemIfPresent(staging);
    }
    return png;
}

// Finds an entry with the same picture. Sizes are compared first, so most of the costly work is
// spent on captures that could match: those are rendered once and their hash is cached. A capture
// that cannot be read or hashed is passed over and does not end the search.
std::optional<QUuid> VeskRecentDisk::matchingEntry(const std::string& contentHash, std::int64_t pixelWidth,
    std::int64_t pixelHeight)
{
    for (const auto& record : m_records) {
        if (record.pixelWidth != pixelWidth || record.pixelHeight != pixelHeight)
            continue;
        if (!record.isCapture()) {
            if (record.contentHash && *record.contentHash == contentHash)
                return record.id;
            continue;
        }
        auto cached = m_captureHashes.find(record.id);
        if (cached == m_captureHashes.end()) {
            VeskDocument document;
            try {
                document = VeskDocumentArchive::read(entryFolder(record));
            } catch (const std::exception&) {
                continue;
            }
            auto size = VeskRecentThumbnail::documentPixelSize(document);
            if (!size || size->width != pixelWidth || size->height != pixelHeight)
                continue;
            // Rendered at the document's own scale, so the flattened picture has the pixel size
            // just compared and its hash can equal that of a copied image.
            QImage flattened = VeskRenderer::render(document, VeskRecentThumbnail::documentScale(document));
            auto hash = VeskRecentThumbnail::contentHash(flattened);
            if (!hash)
                continue;
            cached = m_captureHashes.emplace(record.id, *hash).first;
        }
        if (cached->second == contentHash)
            return record.id;
    }
    return std::nullopt;
}

VeskDocument VeskRecentDisk::loadDocument(const VeskRecentRecord& record)
{
    ensureFolders(false);
    fs::path folder = entryFolder(record);
    try {
        return VeskDocumentArchive::read(folder);
    } catch (...) {
        // A failure that may pass is thrown on with the record untouched, so the entry can be
        // opened later.
        if (!isArchiveOrMissing(std::current_exception()))
            throw;
    }
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                        [&](const auto& listed) { return listed.id == record.id; }),
        m_records.end());
    try {
        // Writing the shortened list also prunes the damaged folder. If the write fails, the
        // record is still gone from memory and the caller gets the same corruptEntry error.
        saveIndex();
    } catch (const std::exception&) {
    }
    throw VeskRecentError(VeskRecentError::Case::corruptEntry);
}

void VeskRecentDisk::clear()
{
    m_records.clear();
    m_captureHashes.clear();
    try {
        // With no records left, the prune that follows the write removes the entry folders of both
        // kinds. If the write fails, the list is empty in memory while the files may remain.
        writeIndex(true);
    } catch (const std::exception&) {
    }
}

}
