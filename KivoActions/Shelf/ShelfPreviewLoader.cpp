/*
 * Builds a shelf item's text line and picture from its path and a set of replaceable lookups. The
 * loader gathers the parts in a fixed order, kind, then pages or duration, then size, joins them,
 * and asks for the picture last. The default lookups read images and answer none for page counts
 * and durations. Nothing is kept between calls.
 */
#include "KivoActions/Shelf/ShelfPreviewLoader.h"

#include "KivoActions/ActionsText.h"
#include "KivoEngines/Image/ImageToolIO.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QMimeDatabase>

#include <cmath>
#include <cstdio>

namespace kivo {

namespace {

std::string shelfPreviewText(std::string_view key)
{
    return actionsShelfText(key);
}

}

ShelfPreviewLoader::Sources ShelfPreviewLoader::defaultSources()
{
    Sources sources;
    sources.thumbnail = [](const QUrl& file, int pixelSize) -> std::optional<QImage> {
        QMimeType type = QMimeDatabase().mimeTypeForFile(file.toLocalFile(), QMimeDatabase::MatchExtension);
        // The kind is judged by extension alone, so a file not named like an image is turned away
        // before any reading.
        if (!type.name().startsWith(QLatin1String("image/")))
            return std::nullopt;
        // An image that cannot be read means no picture, so the reader's exceptions end here.
        try {
            QImage image = ImageToolIO::read(file.toLocalFile().toStdString(), pixelSize);
            if (!image.isNull())
                return image;
        } catch (const std::exception&) {
        }
        return std::nullopt;
    };
    sources.pageCount = [](const QUrl&) { return std::optional<int>(); };
    sources.movieDuration = [](const QUrl&) { return std::optional<double>(); };
    return sources;
}

std::string ShelfPreviewLoader::durationText(double seconds)
{
    // Drops the fraction: 75.9 becomes 75 and gives 1:15. Hours stay in the minutes, so 3725 gives
    // 62:05. NaN fails the comparison and counts as 0; infinity would not fit a long, hence the
    // isfinite test in load.
    long whole = seconds > 0 ? long(seconds) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

ShelfPreviewLoader::Preview ShelfPreviewLoader::load(const FileItem& item, const Sources& sources)
{
    const QString path = item.url.toLocalFile();
    const QFileInfo info(path);
    const bool readable = info.exists();
    std::vector<std::string> parts;

    QMimeDatabase mimes;
    QMimeType type = mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    // A folder gets its type outright, whatever extension its name ends in.
    if (readable && info.isDir())
        type = mimes.mimeTypeForName(QStringLiteral("inode/directory"));
    if (readable && !type.comment().isEmpty())
        parts.push_back(type.comment().toStdString());
    else
        parts.push_back(shelfPreviewText("File"));

    const std::string extension = lowercasedPathExtension(item.url);
    // Calling an empty std::function throws, so a lookup that is not set is passed over.
    std::optional<int> pages = extension == "pdf" && sources.pageCount ? sources.pageCount(item.url) : std::nullopt;
    QMimeType extensionType = mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (pages) {
        parts.push_back(actionsShelfCountedFormat("%lld pages", *pages));
    } else if (extensionType.name().startsWith(QLatin1String("video/")) && sources.movieDuration) {
        std::optional<double> duration = sources.movieDuration(item.url);
        if (duration && std::isfinite(*duration))
            parts.push_back(durationText(*duration));
    }
    // Sizes step by 1000 with one decimal: 12345 bytes reads 12.3 kB in an English locale.
    if (readable && info.isFile())
        parts.push_back(QLocale().formattedDataSize(info.size(), 1, QLocale::DataSizeSIFormat).toStdString());

    Preview preview;
    for (std::size_t i = 0; i < parts.size(); ++i)
        preview.line += (i ? " · " : "") + parts[i];
    if (sources.thumbnail)
        preview.thumbnail = sources.thumbnail(item.url, thumbnailPixelSize);
    return preview;
}

}
