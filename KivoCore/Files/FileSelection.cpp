/*
 * Groups a list of files into a histogram: one entry for each distinct key, with the first item
 * that had it and a count. Entries keep the order in which their keys first appear.
 */
#include "KivoCore/Files/FileSelection.h"

#include <QtCore/QHash>

#include <functional>
#include <unordered_map>

namespace kivo {

namespace {

// Equal keys must hash alike, so a field mixed in here must also take part in the comparison of
// keys.
struct FileSelectionKeyHash {
    std::size_t operator()(const FileSelection::Key& key) const
    {
        std::size_t seed = std::hash<int>()(int(key.kind));
        auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        mix(std::hash<std::string>()(key.fileExtension));
        // Packs two flags into one number: a local file known to be empty gives 1 | 2 = 3.
        mix(std::size_t(key.isFileURL) | std::size_t(key.isKnownEmpty) << 1);
        if (key.gifURL)
            mix(qHash(*key.gifURL));
        return seed;
    }
};

}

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
    // Every GIF is a key of its own, so a selection can hold as many keys as
    // items: a hashed look-up keeps the histogram linear in the items.
    std::unordered_map<Key, std::size_t, FileSelectionKeyHash> positions;
    positions.reserve(m_items.size());
    for (const FileItem& item : m_items) {
        // The size before the push is the index the new entry will get. For two alike JPEGs and a
        // PNG the positions are 0 and 1, the counts 2 and 1.
        auto [found, inserted] = positions.try_emplace(Key::of(item), m_histogram.size());
        if (inserted)
            m_histogram.push_back(Entry { item, 1 });
        else
            ++m_histogram[found->second].count;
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
