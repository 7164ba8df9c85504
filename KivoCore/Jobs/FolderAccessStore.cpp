/*
 * Keeps the granted folders as a JSON array of binary path values in Defaults. add() and
 * grantedFolders() both read the whole list, change it in memory and write it back, holding the
 * mutex throughout so that no change is lost between the two steps. The private helpers take no
 * lock themselves: they rely on the caller's, and the mutex is not recursive.
 */
#include "KivoCore/Jobs/FolderAccessStore.h"

#include "KivoCore/Jobs/OutputLocation.h"
#include "Platform/Defaults.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace kivo {

namespace {

std::vector<std::uint8_t> bookmarkOf(const QUrl& folder)
{
    QString path = folder.toLocalFile();
    if (path.isEmpty() || !QFileInfo(path).isDir())
        throw std::filesystem::filesystem_error("Cannot grant access to a folder that does not exist",
            QFile::encodeName(path).toStdString(), std::make_error_code(std::errc::not_a_directory));
    // Made absolute so that the stored bytes name the same folder whatever the working directory
    // is at a later read.
    QByteArray bytes = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    return { bytes.begin(), bytes.end() };
}

}

FolderAccessStore::FolderAccessStore(std::shared_ptr<Defaults> defaults, std::string key, ScopeAccess access)
    : m_defaults(std::move(defaults)), m_key(std::move(key)), m_access(std::move(access))
{
}

std::vector<std::vector<std::uint8_t>> FolderAccessStore::storedBookmarks() const
{
    std::vector<std::vector<std::uint8_t>> bookmarks;
    std::optional<nlohmann::json> array = m_defaults->arrayValue(m_key);
    if (!array)
        return {};
    for (const nlohmann::json& element : *array) {
        if (!element.is_binary())
            return {}; // one element of another type spoils the whole list
        bookmarks.emplace_back(element.get_binary().begin(), element.get_binary().end());
    }
    return bookmarks;
}

std::vector<FolderAccessStore::Entry> FolderAccessStore::readEntries() const
{
    std::vector<Entry> entries;
    for (auto& bookmark : storedBookmarks()) {
        QString path = QFile::decodeName(QByteArray(reinterpret_cast<const char*>(bookmark.data()), qsizetype(bookmark.size())));
        QUrl url = QUrl::fromLocalFile(path);
        // The folder is examined while access is open. A refused start does not drop the entry; it
        // only means that no stop is owed.
        bool opened = m_access.start(url);
        bool isFolder = !path.isEmpty() && QFileInfo(path).isDir();
        if (opened)
            m_access.stop(url);
        if (isFolder)
            entries.push_back({ url, std::move(bookmark) });
    }
    return entries;
}

void FolderAccessStore::write(const std::vector<Entry>& entries)
{
    nlohmann::json array = nlohmann::json::array();
    for (const Entry& entry : entries)
        array.push_back(nlohmann::json::binary(entry.bookmark));
    m_defaults->set(m_key, array);
}

void FolderAccessStore::add(const QUrl& folder)
{
    std::lock_guard lock(m_mutex);
    bool opened = m_access.start(folder);
    // Pairs the start above with its stop on every way out, including the throw from bookmarkOf().
    struct CloseOnExit {
        const ScopeAccess& access;
        const QUrl& url;
        bool opened;
        ~CloseOnExit() { if (opened) access.stop(url); }
    } closeOnExit { m_access, folder, opened };
    // Comes before anything is read or written, so a folder that is refused leaves the stored list
    // as it was.
    std::vector<std::uint8_t> bookmark = bookmarkOf(folder);
    std::vector<Entry> entries = readEntries();
    QUrl normalized = normalizedFolderUrl(folder);
    // Compared in normalized form, so differing spellings of a folder can match. With A, B stored,
    // adding A again gives B, A.
    std::erase_if(entries, [&](const Entry& entry) { return normalizedFolderUrl(entry.url) == normalized; });
    entries.push_back({ folder, std::move(bookmark) });
    write(entries);
}

std::vector<QUrl> FolderAccessStore::grantedFolders()
{
    std::lock_guard lock(m_mutex);
    std::vector<Entry> entries = readEntries();
    std::vector<std::vector<std::uint8_t>> kept;
    for (const Entry& entry : entries)
        kept.push_back(entry.bookmark);
    // Written only on a difference: with A, B, C stored and B gone, `kept` is A, C and replaces
    // the list. A list that storedBookmarks() rejects reads as empty on both sides and is left
    // alone.
    if (kept != storedBookmarks())
        write(entries);
    std::vector<QUrl> urls;
    for (const Entry& entry : entries)
        urls.push_back(entry.url);
    return urls;
}

void FolderAccessStore::removeAll()
{
    std::lock_guard lock(m_mutex);
    m_defaults->remove(m_key);
}

}
