/*
 * Finds a free name for an output and moves the finished file there. destination splits the
 * source's name, adds tag, counter and extension, and tries candidates until one is not taken.
 * That test reserves nothing, so the name can be taken before the move; place therefore needs a
 * move that refuses to replace, and searches again when the move reports an existing target. A
 * supplied move function must keep to this and fail with file_exists instead of overwriting.
 */
#include "KivoCore/Jobs/OutputNamer.h"

#include "KivoCore/FileKind.h"
#include "Platform/AtomicFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTextBoundaryFinder>

#include <cerrno>
#include <filesystem>

#include <sys/stat.h>

namespace kivo {

namespace {

bool endsWithIgnoringCase(const std::string& text, std::string_view tail)
{
    // Without this check the unsigned subtraction below would wrap around for a short text.
    if (text.size() < tail.size())
        return false;
    return QString::fromStdString(text.substr(text.size() - tail.size())).compare(QLatin1String(tail.data(), qsizetype(tail.size())), Qt::CaseInsensitive) == 0;
}

// A piece that would become part of a path must stay inside the output folder.
void checkNamePiece(const std::optional<std::string>& piece, const char* what)
{
    // A slash would start another path component, and a NUL would end the path early in system
    // calls that take C strings.
    if (piece && (piece->find('/') != std::string::npos || piece->find('\0') != std::string::npos))
        throw OutputNamingError(std::string("An output ") + what + " cannot contain \"/\".");
}

// The base shortened, whole characters at a time, so that base and the fixed
// rest of the name fit in one file name of the file system (255 bytes).
std::string fittedBase(const std::string& base, const std::string& rest)
{
    constexpr std::size_t nameMaximum = 255;
    if (base.size() + rest.size() <= nameMaximum)
        return base;
    if (rest.size() >= nameMaximum)
        throw OutputNamingError("The output name \"" + rest + "\" is too long for a file name.");
    // Sizes are UTF-8 bytes: the rest " (small) 2.jpg" takes 14, which leaves 241 for the base.
    const std::size_t room = nameMaximum - rest.size();
    const QString text = QString::fromStdString(base);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    std::string fitted;
    qsizetype start = 0;
    // Each step is one grapheme, so a letter and its combining accent are kept or dropped
    // together. toNextBoundary returns -1 past the end, which ends the loop.
    for (qsizetype end = characters.toNextBoundary(); end > 0; end = characters.toNextBoundary()) {
        std::string character = text.mid(start, end - start).toStdString();
        if (fitted.size() + character.size() > room)
            break;
        fitted += character;
        start = end;
    }
    // A name that now ends in a space or dot reads as cut off; drop them.
    while (!fitted.empty() && (fitted.back() == ' ' || fitted.back() == '.'))
        fitted.pop_back();
    // Nothing is left when the first character is already too big for the room, or when only
    // spaces and dots fitted.
    if (fitted.empty())
        throw OutputNamingError("The output name \"" + rest + "\" is too long for a file name.");
    return fitted;
}

bool itemExistsAt(const QUrl& url)
{
    struct stat info {};
    // lstat looks at a link itself, so a link whose target is gone still counts as taken.
    return ::lstat(QFile::encodeName(url.toLocalFile()).constData(), &info) == 0;
}

}

// Lengths count the extension without its dot: "photos.tar.gz" has 13 bytes, and 13 - 6 - 1 leaves
// the 6 of "photos". A name whose only dot comes first, such as ".profile", stays whole, and so
// does one ending in a dot, where the length comes out as 0.
OutputNamer::SplitName OutputNamer::splitName(const std::string& fileName)
{
    std::size_t extensionLength = 0;
    if (endsWithIgnoringCase(fileName, ".tar.gz") || endsWithIgnoringCase(fileName, ".tar.xz"))
        extensionLength = 6;
    else if (endsWithIgnoringCase(fileName, ".tar.bz2"))
        extensionLength = 7;
    else if (std::size_t dot = fileName.rfind('.'); dot != std::string::npos && dot > 0)
        extensionLength = fileName.size() - dot - 1;
    if (extensionLength == 0)
        return { fileName, {} };
    return { fileName.substr(0, fileName.size() - extensionLength - 1), fileName.substr(fileName.size() - extensionLength) };
}

QUrl OutputNamer::destination(const QUrl& source, const Naming& naming, const ExistsTest& exists)
{
    checkNamePiece(naming.suffix, "tag");
    checkNamePiece(naming.newExtension, "extension");
    SplitName split = splitName(lastPathComponent(source).toStdString());
    const std::string tagPart = naming.suffix ? " (" + *naming.suffix + ")" : std::string();
    // An empty new extension differs from none: it removes the source's extension, while none
    // keeps it.
    std::string extension = naming.newExtension ? *naming.newExtension : split.extension;
    std::string extensionPart = extension.empty() ? std::string() : "." + extension;
    if (split.base.empty() && tagPart.empty() && extensionPart.empty())
        throw OutputNamingError("An output needs a name.");

    // The folder is the source without its last component, also for a folder
    // source whose URL ends in "/".
    QString folder = naming.folder ? naming.folder->toLocalFile() : QFileInfo(QDir::cleanPath(source.toLocalFile())).path();
    QDir directory(folder);
    auto candidate = [&](const std::string& counterPart) {
        // Fitted anew for each candidate, because a longer counter leaves less room: going from 9
        // to 10 can cost the base another byte.
        std::string base = fittedBase(split.base, tagPart + counterPart + extensionPart);
        return QUrl::fromLocalFile(directory.filePath(QString::fromStdString(base + tagPart + counterPart + extensionPart)));
    };
    auto isTaken = [&](const QUrl& url) { return exists ? exists(url) : itemExistsAt(url); };

    // For "photo.jpg" with the tag "small" the order is "photo (small).jpg", "photo (small)
    // 2.jpg", "photo (small) 3.jpg" and so on.
    QUrl plain = candidate({});
    if (!isTaken(plain))
        return plain;
    for (int counter = 2; counter <= maximumCounter; ++counter) {
        // Appended, not prefixed: GCC 12 at -O3 takes the prefix's insert for
        // an overflow (-Wstringop-overflow) in some unity batches.
        std::string counterPart = " ";
        counterPart += std::to_string(counter);
        QUrl numbered = candidate(counterPart);
        if (!isTaken(numbered))
            return numbered;
    }
    throw OutputNamingError("No free name was found for \"" + split.base + tagPart + extensionPart + "\".");
}

QUrl OutputPlacer::place(const QUrl& produced, const QUrl& source, const OutputNamer::Naming& naming, const MoveFunction& moveFunction)
{
    MoveFunction moveItem = moveFunction ? moveFunction : MoveFunction(moveNoReplace);
    const std::filesystem::path from = QFile::encodeName(produced.toLocalFile()).toStdString();
    for (int move = 1;; ++move) {
        // Each round searches from the plain name again and so sees the item that took the last
        // one. A naming error is thrown outside the try and passes straight to the caller.
        QUrl destination = OutputNamer::destination(source, naming);
        try {
            moveItem(from, QFile::encodeName(destination.toLocalFile()).toStdString());
            return destination;
        } catch (const std::filesystem::filesystem_error& error) {
            // Only a taken name is worth another round; other errors, and the last allowed move,
            // keep their original exception.
            if (error.code() != std::errc::file_exists || move >= maximumMoves)
                throw;
        }
    }
}

}
