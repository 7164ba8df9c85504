#pragma once

#include "KivoVeskApp/Recent/VeskRecentRecord.h"

#include "KivoVesk/VeskDocument.h"

#include <QtGui/QImage>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// The recent entries on disk: at most five, under one root folder that holds
// "index.json", "shots"/<UUID> for captures and "copied"/<UUID> for copied
// images, each entry folder a document package plus "thumbnail.png".
//
// Everything read is validated, repaired where it can be and dropped where it
// cannot, and no file operation leaves the root, even where parts of the folder
// were replaced by symbolic links. Entry folders are staged beside their final
// place and swapped in whole; the index is written after them, atomically.
//
// A serialised object: the store calls it from one SerialExecutor only.
class VeskRecentDisk {
public:
    struct LoadResult {
        std::vector<VeskRecentRecord> records;
        std::map<QUuid, std::string> thumbnails; // PNG bytes by entry id
    };

    static constexpr std::int64_t maximumIndexBytes = 1'048'576;
    static constexpr std::int64_t maximumThumbnailBytes = 65'536;
    static constexpr std::int64_t maximumEntryBytes = 200'000'000;
    static constexpr std::size_t maximumEntries = 5;

    // Touches no file. An empty root makes every operation fail with invalidIndex.
    explicit VeskRecentDisk(const std::filesystem::path& root);

    // Reads the index once per process; never fails, problems drop entries.
    LoadResult load();

    // Stores the record, and with a document the entry folder; returns the
    // thumbnail PNG now stored. On failure `records` is as it was before.
    std::string add(const VeskRecentRecord& record, const std::optional<VeskDocument>& document,
        const std::optional<QImage>& thumbnail);

    std::optional<QUuid> matchingEntry(const std::string& contentHash, std::int64_t pixelWidth, std::int64_t pixelHeight);

    // Throws VeskRecentError corruptEntry (the entry dropped) when the entry's
    // files are missing or damaged; other errors unchanged.
    VeskDocument loadDocument(const VeskRecentRecord& record);

    // Writes the index and removes entry folders that no record references.
    void saveIndex();

    // Empties the records and the folder; failures ignored.
    void clear();

    const std::vector<VeskRecentRecord>& records() const { return m_records; }
    bool holdsRecord(const QUuid& id) const;
    // True while the index could not be read for a reason that may pass (an I/O
    // or permission error): the entry folders are left alone until it reads again.
    bool isIndexHeld() const { return m_held; }

    const std::filesystem::path& root() const { return m_root; }
    const std::filesystem::path& resolvedRoot() const { return m_resolvedRoot; }

    // Called between the steps of a write with "staged" (the new entry folder is
    // complete beside its place) and "swapped" (it is in place, the index not yet
    // written); tests stop the process there.
    std::function<void(const char* step)> stepHookForTesting;
    // When set, reading the index fails with this error, as a failing disk or a
    // revoked permission would make it.
    std::error_code indexReadFaultForTesting;

    // Inner steps, public for tests.
    void ensureFolders(bool create);
    std::filesystem::path entryFolder(const VeskRecentRecord& record) const;
    std::string readIndex() const;

private:
    enum class IndexRead { ok, missing, corrupt, transient };
    struct ParsedIndex {
        IndexRead outcome = IndexRead::corrupt;
        std::vector<VeskRecentRecord> entries;
        std::error_code error;
    };

    ParsedIndex readParsedIndex() const;
    void acceptEntries(std::vector<VeskRecentRecord> entries, LoadResult& result);
    // A lost index: the entry folders whose files are whole are listed again
    // (newest first by their folder's time, at most five); the rest are pruned
    // with the next index write.
    std::vector<VeskRecentRecord> entriesFromFolders() const;
    void adoptEntryFolders(LoadResult& result);
    void writeIndex(bool clearing);
    void prune();
    bool hasEntryFolders() const;
    void checkSameLocation(const std::filesystem::path& relative) const;

    std::filesystem::path m_root;
    std::filesystem::path m_resolvedRoot;
    std::vector<VeskRecentRecord> m_records;
    bool m_didLoad = false;
    std::map<QUuid, std::string> m_captureHashes;
    // The index could not be read for a passing reason: retry before writing,
    // never prune on the strength of an index we did not see.
    bool m_held = false;
};

}
