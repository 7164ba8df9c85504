/*
 * Turns Unicode's emoji test text into a flat list of named, grouped entries and answers word
 * searches over it. load reads the file and hands its text to parse, which goes line by line and
 * files each accepted emoji under the latest group heading. shared keeps one loaded catalog for
 * the whole process. search returns pointers into the catalog's own entries, so they are valid
 * only while that catalog lives unchanged.
 */
#include "KivoVeskApp/Canvas/VeskEmojiCatalog.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

namespace kivo {

namespace {

bool isSkinTone(char32_t codePoint)
{
    return codePoint >= 0x1F3FB && codePoint <= 0x1F3FF;
}

}

VeskEmojiCatalog VeskEmojiCatalog::parse(const QString& text)
{
    VeskEmojiCatalog catalog;
    bool skippingGroup = false;
    const auto lines = QStringView(text).split(u'\n');
    for (QStringView line : lines) {
        line = line.trimmed();
        if (line.startsWith(u"# group:")) {
            // The 8 is the length of "# group:". A "# subgroup:" line lacks this prefix and is
            // dropped below as a comment.
            const QString group = line.mid(8).trimmed().toString();
            // Components only make sense inside other emoji.
            skippingGroup = group == u"Component";
            if (!skippingGroup)
                catalog.m_groups.append(group);
            continue;
        }
        // Without a heading so far there is no group to point at: the index stored below would be
        // -1.
        if (line.isEmpty() || line.startsWith(u'#') || skippingGroup || catalog.m_groups.isEmpty())
            continue;
        // "1F600 ; fully-qualified # 😀 E1.0 grinning face"
        const qsizetype semicolon = line.indexOf(u';');
        const qsizetype hash = line.indexOf(u'#');
        // A missing '#' gives -1, which is less than the semicolon's position, so this drops such
        // lines too.
        if (semicolon < 0 || hash < semicolon)
            continue;
        if (line.mid(semicolon + 1, hash - semicolon - 1).trimmed() != u"fully-qualified")
            continue;
        QString emoji;
        bool valid = true;
        bool tone = false;
        for (QStringView hex : line.left(semicolon).trimmed().split(u' ', Qt::SkipEmptyParts)) {
            bool ok = false;
            const uint codePoint = hex.toUInt(&ok, 16);
            if (!ok || codePoint > 0x10FFFF) {
                valid = false;
                break;
            }
            tone = tone || isSkinTone(codePoint);
            const char32_t c = codePoint;
            // A code point above 0xFFFF becomes two QChars, so emoji.size() does not count code
            // points.
            emoji += QString::fromUcs4(&c, 1);
        }
        // One skin tone anywhere in a sequence drops the whole line.
        if (!valid || emoji.isEmpty() || tone)
            continue;
        // After the '#': the emoji, its version ("E1.0"), then the name.
        const auto comment = line.mid(hash + 1).trimmed().split(u' ', Qt::SkipEmptyParts);
        if (comment.size() < 3 || !comment[1].startsWith(u'E'))
            continue;
        QStringList words;
        for (qsizetype i = 2; i < comment.size(); ++i)
            words.append(comment[i].toString());
        catalog.m_entries.push_back({ emoji, words.join(u' '), int(catalog.m_groups.size() - 1) });
    }
    return catalog;
}

VeskEmojiCatalog VeskEmojiCatalog::load(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(QString::fromUtf8(file.readAll()));
}

const VeskEmojiCatalog& VeskEmojiCatalog::shared()
{
    // Initialised on the first call, thread-safely. If that read fails, the catalog stays empty
    // until the process ends.
    static const VeskEmojiCatalog catalog = load();
    return catalog;
}

std::vector<const VeskEmojiCatalog::Entry*> VeskEmojiCatalog::search(const QString& query, int group) const
{
    const QString trimmed = query.trimmed();
    const auto words = trimmed.split(u' ', Qt::SkipEmptyParts);
    std::vector<const Entry*> found;
    for (const Entry& entry : m_entries) {
        if (group >= 0 && entry.group != group)
            continue;
        // A pasted emoji matches here without its name. With no words at all, the loop below
        // leaves matches true, which is how an empty query keeps everything.
        bool matches = entry.emoji == trimmed;
        if (!matches) {
            matches = true;
            for (const QString& word : words) {
                if (!entry.name.contains(word, Qt::CaseInsensitive)) {
                    matches = false;
                    break;
                }
            }
        }
        if (matches)
            found.push_back(&entry);
    }
    return found;
}

}
