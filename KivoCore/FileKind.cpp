/*
 * Sorts files into kinds by the lower-cased extension of their name, without reading their
 * contents. The name is cut from the URL's path, the extension from the name; a fixed table is
 * tried first and Qt's MIME database only for extensions the table lacks. Kinds can also be turned
 * into text and back, by exact match.
 */
#include "KivoCore/FileKind.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>

#include <algorithm>
#include <initializer_list>

namespace kivo {

namespace {

struct KindExtensions {
    FileKind kind;
    std::initializer_list<std::string_view> extensions;
};

// Look-up compares exactly, so entries must be lower case and without the dot. Rows are searched
// from the top and the first match wins.
const KindExtensions extensionTable[] = {
    { FileKind::image, { "jpg", "jpeg", "png", "heic", "heif", "webp", "svg", "gif", "tif", "tiff" } },
    { FileKind::video, { "mov", "mp4", "m4v", "mkv", "avi", "webm" } },
    { FileKind::audio, { "mp3", "flac", "opus", "wav", "m4a", "aac", "ogg", "aiff", "aif" } },
    { FileKind::pdf, { "pdf" } },
    { FileKind::document, { "doc", "docx", "md", "rtf", "txt", "odt", "html", "htm" } },
    { FileKind::slides, { "ppt", "pptx", "key", "odp" } },
    { FileKind::spreadsheet, { "xlsx", "xls", "ods", "csv", "tsv", "numbers" } },
    { FileKind::ebook, { "epub" } },
    { FileKind::subtitle, { "srt", "vtt" } },
    { FileKind::archive, { "zip", "tar", "gz", "tgz", "rar", "7z", "bz2", "xz" } },
};

bool isOrDescendsFrom(const QMimeType& type, const QString& prefix)
{
    if (type.name().startsWith(prefix))
        return true;
    // A type whose own name has another prefix still counts when one of the types it derives from
    // matches.
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(), [&](const QString& name) { return name.startsWith(prefix); });
}

FileKind kindFromCatalogue(const std::string& extension)
{
    if (extension.empty())
        return FileKind::other;
    static const QMimeDatabase database;
    // The look-up goes by name pattern only, so a made-up file name will do and no such file has
    // to exist.
    const auto types = database.mimeTypesForFileName(QStringLiteral("file.") + QString::fromStdString(extension));
    if (types.isEmpty())
        return FileKind::other;
    // Only the first candidate is examined, and image is tried before video and audio, which
    // decides for a type that descends from more than one of them.
    const QMimeType& type = types.first();
    if (isOrDescendsFrom(type, QStringLiteral("image/")))
        return FileKind::image;
    if (isOrDescendsFrom(type, QStringLiteral("video/")))
        return FileKind::video;
    if (isOrDescendsFrom(type, QStringLiteral("audio/")))
        return FileKind::audio;
    return FileKind::other;
}

}

std::string_view rawValue(FileKind kind)
{
    switch (kind) {
    case FileKind::image: return "image";
    case FileKind::video: return "video";
    case FileKind::audio: return "audio";
    case FileKind::pdf: return "pdf";
    case FileKind::document: return "document";
    case FileKind::slides: return "slides";
    case FileKind::spreadsheet: return "spreadsheet";
    case FileKind::ebook: return "ebook";
    case FileKind::subtitle: return "subtitle";
    case FileKind::archive: return "archive";
    case FileKind::folder: return "folder";
    case FileKind::other: return "other";
    }
    return "other";
}

std::optional<FileKind> fileKindFromRawValue(std::string_view raw)
{
    for (FileKind kind : allFileKinds) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QString lastPathComponent(const QUrl& url)
{
    QString path = url.path();
    // The size test leaves a single "/" standing, so the root is not trimmed to an empty path.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path == QLatin1String("/"))
        return path;
    // In a path without a slash lastIndexOf() gives -1, so the cut starts at 0 and returns the
    // whole path.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

std::string lowercasedPathExtension(const QUrl& url)
{
    QString name = lastPathComponent(url);
    int dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last dot counts: "backup.tar.gz" gives "gz", ".profile" gives "profile", and a name
    // ending in a dot gives an empty extension.
    if (dot < 0)
        return {};
    return name.mid(dot + 1).toLower().toStdString();
}

FileKind fileKind(const QUrl& url, bool isDirectory)
{
    std::string extension = lowercasedPathExtension(url);
    // Has to stand before the folder test, since an rtfd document is a folder on disk.
    if (extension == "rtfd")
        return FileKind::document;
    // Has to stand before the table, or a folder called "photos.zip" would be taken for an
    // archive.
    if (isDirectory)
        return FileKind::folder;
    for (const auto& row : extensionTable) {
        if (std::find(row.extensions.begin(), row.extensions.end(), extension) != row.extensions.end())
            return row.kind;
    }
    return kindFromCatalogue(extension);
}

}
