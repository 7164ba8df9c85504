/*
 * Turns selected items and rename options into proposed names, then marks the rows that cannot be
 * applied as they stand. rows() builds each row with row(), which works on text alone, and passes
 * the whole list to validate(). There the sources and destinations of the batch are counted first
 * and each row is judged afterwards, so its message can depend on rows that come later. The folder
 * listings are a snapshot taken during that call, and the disk may change before the names are
 * applied.
 */
#include "KivoActions/Rename/RenamePreview.h"

#include "KivoActions/ActionsText.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include <filesystem>
#include <map>
#include <set>

namespace kivo {

namespace {

// The path extension as file names carry it: after the last dot of the name,
// none when the only dot opens the name (.bashrc) or ends it.
QString renamePathExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf('.');
    // "a.tar.gz" gives "gz", while ".bashrc", "name." and "name" give nothing and are treated as
    // all stem.
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1);
}

// Word-wise capitalisation without a locale: the first letter after white
// space in title case, every other letter in lower case.
QString renameTitleCase(const QString& name)
{
    QString result;
    bool wordStart = true;
    // Works on whole code points, so a character stored as a surrogate pair is not split.
    const QList<uint> scalars = name.toUcs4();
    for (uint scalar : scalars) {
        const QString character = QString::fromUcs4(reinterpret_cast<const char32_t*>(&scalar), 1);
        if (QChar::isSpace(char32_t(scalar))) {
            result += character;
            wordStart = true;
        } else if (wordStart && QChar::isLetter(char32_t(scalar))) {
            result += QString::fromUcs4(reinterpret_cast<const char32_t*>(&scalar), 1).toUpper();
            wordStart = false;
        } else {
            // A digit or sign at the start of a word also ends the word start, so "3RD PLACE"
            // becomes "3rd Place".
            result += character.toLower();
            wordStart = false;
        }
    }
    return result;
}

QString renameStandardized(const QUrl& url)
{
    // Cleans the path as text only: links are not followed and the disk is not read. Both the
    // sources and the listed entries go through cleanPath, so they can be compared as strings.
    return QDir::cleanPath(url.toLocalFile());
}

QString renameParentOf(const QUrl& url)
{
    return QDir::cleanPath(QFileInfo(url.toLocalFile()).path());
}

QString renameFolded(const QString& name)
{
    // Composing first and folding case after makes "É" typed as one character equal to "e" plus a
    // combining accent. Names that differ only in case therefore count as the same name, even on a
    // case-sensitive disk.
    return name.normalized(QString::NormalizationForm_C).toCaseFolded();
}

bool renameLiesInside(const QString& inner, const QString& outer)
{
    if (outer == "/")
        return inner != "/";
    // The added slash keeps "/a/bc" from counting as inside "/a/b". The root is handled above,
    // since it already ends in a slash.
    return inner.startsWith(outer + "/");
}

}

RenameRow RenamePreview::row(const FileItem& item, std::int64_t index, const RenameOptions& options)
{
    const QString lastComponent = QFileInfo(item.url.toLocalFile()).fileName();
    // A folder's dot is part of its name, so "v1.2" is changed as a whole, while a file keeps its
    // extension untouched.
    const QString extension = item.kind == FileKind::folder ? QString() : renamePathExtension(lastComponent);
    QString stem = extension.isEmpty() ? lastComponent : lastComponent.left(lastComponent.size() - extension.size() - 1);

    // The leading dot is taken off here and put back at the end, so a prefix cannot make a hidden
    // item visible: ".draft" with prefix "old-" becomes ".old-draft".
    const bool hidden = stem.startsWith('.');
    if (hidden)
        stem.remove(0, 1);

    // An empty search text means no replacement; passed to replace() it would match between all
    // characters.
    if (!options.find.empty()) {
        // Canonically equivalent spellings match, as the user typed them.
        const QString find = QString::fromStdString(options.find).normalized(QString::NormalizationForm_C);
        const QString composed = stem.normalized(QString::NormalizationForm_C);
        if (composed.contains(find))
            stem = QString(composed).replace(find, QString::fromStdString(options.replace));
    }

    QString name = QString::fromStdString(options.prefix) + stem + QString::fromStdString(options.suffix);
    std::optional<std::string> message;
    if (options.numbering) {
        std::int64_t number = 0;
        // The range is checked again because the options may not have gone through validate(). The
        // sum of start and index is checked for overflow as well; on failure the name is still
        // built, without a number.
        if (options.numberStart < 0 || options.numberPadding < 1 || options.numberPadding > 12
            || __builtin_add_overflow(options.numberStart, index, &number)) {
            message = actionsText("Number start must be nonnegative and padding must be 1–12.");
        } else {
            // Start 9 at index 1 gives 10, and padding 3 makes it "010". A number already wider
            // than the padding is not cut.
            QString digits = QString::number(number);
            if (digits.size() < options.numberPadding)
                digits.prepend(QString(options.numberPadding - digits.size(), '0'));
            name = options.numberPosition == RenameOptions::NumberPosition::prefix ? digits + name : name + digits;
        }
    }

    // The case change comes after the prefix, suffix and number, so it covers them too, but not
    // the extension, which is added later.
    switch (options.letterCase) {
    case RenameOptions::LetterCase::unchanged: break;
    case RenameOptions::LetterCase::lowercase: name = name.toLower(); break;
    case RenameOptions::LetterCase::uppercase: name = name.toUpper(); break;
    case RenameOptions::LetterCase::titleCase: name = renameTitleCase(name); break;
    }

    if (name.trimmed().isEmpty())
        message = actionsText("Name cannot be empty.");

    const QString newName = (hidden ? QString(".") : QString()) + name + (extension.isEmpty() ? QString() : "." + extension);
    return RenameRow { item.url, newName.toStdString(), message, false };
}

std::vector<RenameRow> RenamePreview::validate(std::vector<RenameRow> rows)
{
    // This first pass covers all rows before any is judged. Destination keys hold the parent
    // folder and the folded name, so equal names in different folders do not clash.
    std::set<QString> selected;
    std::map<QString, int> sourceCounts;
    std::map<QString, int> destinationCounts;
    for (const RenameRow& row : rows) {
        const QString source = renameStandardized(row.source);
        selected.insert(source);
        ++sourceCounts[source];
        ++destinationCounts[renameParentOf(row.source) + "/" + renameFolded(QString::fromStdString(row.newName))];
    }

    struct Listing {
        bool readable = false;
        std::vector<QString> entries; // standardised paths, in listing order
    };
    std::map<QString, Listing> listings;

    for (RenameRow& row : rows) {
        const QString source = renameStandardized(row.source);
        const QString parent = renameParentOf(row.source);
        const QString newName = QString::fromStdString(row.newName);
        // A row that lacked only folder access starts clean and is checked anew. Other messages
        // are carried in, since those from row() depend on options that are not available here.
        std::optional<std::string> message = row.requiresFolderAccess ? std::nullopt : row.error;

        // The first test that applies sets the message, so the order below ranks the problems. The
        // name is tested as a whole, with its extension.
        if (row.newName.empty() || row.newName == "." || row.newName == ".." || row.newName.find('\0') != std::string::npos
            || row.newName.find('/') != std::string::npos || row.newName.find(':') != std::string::npos) {
            message = actionsText("Name cannot be empty, . or .., or contain /, : or NUL.");
        } else if (row.newName.size() > 255) {
            // newName is UTF-8, so this counts bytes: 128 two-byte letters make 256 and are too
            // long.
            message = actionsText("Name is too long (maximum 255 UTF-8 bytes).");
        } else if (sourceCounts[source] >= 2) {
            message = actionsText("This source was selected more than once.");
        } else if (destinationCounts[parent + "/" + renameFolded(newName)] >= 2) {
            message = actionsText("Duplicate destination name.");
        } else {
            // Marks the inner item only; the row of the enclosing folder gets no message from this
            // test.
            for (const QString& other : selected)
                if (other != source && renameLiesInside(source, other)) {
                    message = actionsText("Select a folder or its contents, not both.");
                    break;
                }
        }

        // Rows in the same folder share one listing, and a failed listing is cached as well.
        auto cached = listings.find(parent);
        if (cached == listings.end()) {
            Listing listing;
            std::error_code error;
            std::filesystem::directory_iterator entries(parent.toStdString(), error);
            if (!error) {
                listing.readable = true;
                for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
                    if (error) {
                        listing = Listing {};
                        break;
                    }
                    listing.entries.push_back(QDir::cleanPath(QString::fromStdString(it->path().string())));
                }
            }
            cached = listings.emplace(parent, std::move(listing)).first;
        }

        if (!cached->second.readable) {
            // Access is flagged only when nothing else is wrong. Otherwise blocksApply() would let
            // a row with a bad name through.
            row.requiresFolderAccess = !message.has_value();
            if (!message)
                message = actionsText("Folder access is required to check existing names; Apply will request it.");
        } else {
            row.requiresFolderAccess = false;
            const auto& entries = cached->second.entries;
            // A missing source replaces any earlier message, since no other name would help.
            if (std::find(entries.begin(), entries.end(), source) == entries.end()) {
                message = actionsText("Source no longer exists.");
            } else {
                const QString folded = renameFolded(newName);
                for (const QString& entry : entries) {
                    // Entries that are themselves selected do not count as taken, because they
                    // leave their names in the same batch. This allows "a" and "b" to be swapped,
                    // and "a.txt" to become "A.txt".
                    if (renameFolded(QFileInfo(entry).fileName()) == folded && !selected.count(entry)) {
                        message = actionsText("A file or folder with this name already exists.");
                        break;
                    }
                }
            }
        }
        row.error = message;
    }
    return rows;
}

std::vector<RenameRow> RenamePreview::rows(const std::vector<FileItem>& items, const RenameOptions& options)
{
    std::vector<RenameRow> proposed;
    proposed.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        proposed.push_back(row(items[i], std::int64_t(i), options));
    return validate(std::move(proposed));
}

}
