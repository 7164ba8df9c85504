#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <filesystem>
#include <vector>

namespace kivo {

// The emoji the character palette offers, read from Unicode's emoji test data
// (the unicode-data package): every fully-qualified emoji with its short name
// and its group, in Unicode's order. Skin-tone variants and the bare
// components (tones, hair styles) are left out so that each emoji shows once.
class VeskEmojiCatalog {
public:
    struct Entry {
        QString emoji; // the code points as typed, variation selectors included
        QString name;  // "grinning face"
        int group = 0; // index into groups()
    };

    static constexpr const char* systemDataPath = "/usr/share/unicode/emoji/emoji-test.txt";

    VeskEmojiCatalog() = default;
    // Parses emoji-test.txt text; lines it does not understand are skipped.
    static VeskEmojiCatalog parse(const QString& text);
    // The system's data; an empty catalog when the file cannot be read.
    static VeskEmojiCatalog load(const std::filesystem::path& path = systemDataPath);
    // The system's data, read once and shared.
    static const VeskEmojiCatalog& shared();

    const std::vector<Entry>& entries() const { return m_entries; }
    const QStringList& groups() const { return m_groups; }
    bool isEmpty() const { return m_entries.empty(); }

    // The entries of one group (all groups for -1) whose name holds every word
    // of the query, case-insensitively, or which are the query itself; an
    // empty query keeps every entry of the group.
    std::vector<const Entry*> search(const QString& query, int group = -1) const;

private:
    std::vector<Entry> m_entries;
    QStringList m_groups;
};

}
