#include "KivoCore/Files/FileSelection.h"

#include <QtCore/QHash>

namespace kivo {

FileSelection::Key FileSelection::Key::of(const FileItem& item)
{
    Key key;
    key.kind = item.kind;
    key.fileExtension = item.fileExtension();
    key.isFileURL = item.url.isLocalFile();
    key.isKnownEmpty = item.isKnownEmpty();
    if (key.fileExtension == "gif")
        key.gifURL = item.url;
    return key;
}

FileSelection::FileSelection(std::vector<FileItem> items)
    : m_items(std::move(items))
{
    // Keys are few (one per sort), so a linear look-up beats hashing them.
    std::vector<Key> keys;
    for (const FileItem& item : m_items) {
        Key key = Key::of(item);
        auto found = std::find(keys.begin(), keys.end(), key);
        if (found != keys.end()) {
            ++m_histogram[std::size_t(found - keys.begin())].count;
            continue;
        }
        keys.push_back(std::move(key));
        m_histogram.push_back(Entry { item, 1 });
    }
}

FileSelection FileSelection::fromUrls(const QList<QUrl>& urls)
{
    std::vector<FileItem> items;
    items.reserve(std::size_t(urls.size()));
    for (const QUrl& url : urls)
        items.emplace_back(url);
    return FileSelection(std::move(items));
}

}
