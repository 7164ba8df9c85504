#pragma once

#include "KivoCore/FileItem.h"

#include <QtCore/QList>
#include <QtCore/QUrl>

#include <optional>
#include <string>
#include <vector>

namespace kivo {

// The items a user handed over together, with a histogram of their distinct
// sorts of file: operations are tested against one representative per sort
// instead of against every item.
class FileSelection {
public:
    // What makes two items the same sort. Every GIF is a sort of its own (its
    // URL is part of the key), since animated and still GIFs need different
    // operations; every other extension is grouped.
    struct Key {
        FileKind kind = FileKind::other;
        std::string fileExtension;
        bool isFileURL = false;
        bool isKnownEmpty = false;
        std::optional<QUrl> gifURL;

        static Key of(const FileItem& item);
        bool operator==(const Key&) const = default;
    };

    struct Entry {
        FileItem representative;
        int count = 1;
    };

    explicit FileSelection(std::vector<FileItem> items);
    // One item per URL, each asking the file system as FileItem(url) does.
    static FileSelection fromUrls(const QList<QUrl>& urls);

    const std::vector<FileItem>& items() const { return m_items; }
    const std::vector<Entry>& histogram() const { return m_histogram; }

private:
    std::vector<FileItem> m_items;
    std::vector<Entry> m_histogram;
};

}
