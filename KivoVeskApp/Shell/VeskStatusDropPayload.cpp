/*
 * Sorts a drag's MIME data into image files, video files or one block of encoded image bytes.
 * During a drag, offersSomething answers from URLs and format names without fetching image bytes;
 * on drop, read repeats those tests and collects the result. The bytes it keeps are turned into an
 * image later, by decode. URLs take priority: once the data has them, image bytes beside them are
 * ignored.
 */
#include "KivoVeskApp/Shell/VeskStatusDropPayload.h"

#include "KivoEngines/Image/ImageToolError.h"
#include "KivoEngines/Image/PngCodec.h"
#include "KivoEngines/Image/TiffCodec.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QMimeDatabase>
#include <QtCore/QUrl>
#include <QtGui/QImageReader>

namespace kivo {

namespace {

// The image types Qt's readers decode, once per process.
const QStringList& readableDropImageTypes()
{
    static const QStringList types = [] {
        QStringList list;
        for (const QByteArray& type : QImageReader::supportedMimeTypes())
            list << QString::fromLatin1(type);
        return list;
    }();
    return types;
}

QMimeType dropFileType(const QString& path)
{
    static const QMimeDatabase database;
    // By its name and content together; by its name alone when it cannot be read.
    return database.mimeTypeForFile(path, QMimeDatabase::MatchDefault);
}

bool isReadableDropImageType(const QMimeType& type)
{
    if (!type.isValid() || !type.name().startsWith(QLatin1String("image/")))
        return false;
    // inherits() is true for the type itself and for its descendants, so a subtype passes even
    // when the readers list only its parent type.
    for (const QString& readable : readableDropImageTypes())
        if (type.inherits(readable))
            return true;
    return false;
}

// Local files only: a file URL naming another host is not ours to open.
QStringList dropLocalFiles(const QMimeData& data)
{
    QStringList files;
    // Paths become absolute but symbolic links are not resolved, so a link and its target count as
    // two files when read drops duplicates.
    for (const QUrl& url : data.urls())
        if (url.isLocalFile() && (url.host().isEmpty() || url.host() == QLatin1String("localhost")))
            files << QFileInfo(url.toLocalFile()).absoluteFilePath();
    return files;
}

}

bool VeskStatusDropPayload::isImageFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return false;
    return isReadableDropImageType(dropFileType(path));
}

bool VeskStatusDropPayload::isVideoFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return false;
    return dropFileType(path).name().startsWith(QLatin1String("video/"));
}

QString VeskStatusDropPayload::offeredImageFormat(const QMimeData& data)
{
    // A format may stand here twice, which does no harm because the first match returns. If a drag
    // lists image/jpeg before image/png, PNG still wins.
    QStringList candidates { QStringLiteral("image/png"), QStringLiteral("image/tiff"), QStringLiteral("image/jpeg") };
    candidates << data.formats();
    for (const QString& format : candidates)
        if (data.hasFormat(format) && readableDropImageTypes().contains(format))
            return format;
    return {};
}

bool VeskStatusDropPayload::offersSomething(const QMimeData& data, bool acceptVideos)
{
    if (data.hasUrls()) {
        for (const QString& file : dropLocalFiles(data))
            if (isImageFile(file) || (acceptVideos && isVideoFile(file)))
                return true;
        // A drag that names files never contributes image data.
        return false;
    }
    return !offeredImageFormat(data).isEmpty();
}

VeskStatusDropPayload VeskStatusDropPayload::read(const QMimeData& data, bool acceptVideos)
{
    VeskStatusDropPayload payload;
    if (data.hasUrls()) {
        for (const QString& file : dropLocalFiles(data)) {
            // A type name cannot start with both image/ and video/, so a file lands in one list at
            // most.
            if (isImageFile(file) && !payload.imageFiles.contains(file))
                payload.imageFiles << file;
            if (acceptVideos && isVideoFile(file) && !payload.videoFiles.contains(file))
                payload.videoFiles << file;
        }
        return payload;
    }
    const QString format = offeredImageFormat(data);
    if (format.isEmpty())
        return payload;
    const QByteArray bytes = data.data(format);
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader probe(&buffer);
    // canRead() is a quick test, not a full decode: truncated data may pass here and fail later in
    // decode.
    if (!bytes.isEmpty() && probe.canRead()) {
        payload.imageData.push_back(bytes);
        payload.imageDataFormat = format;
    }
    return payload;
}

QImage VeskStatusDropPayload::decode(const QByteArray& bytes, const QString& format)
{
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    QImage image;
    if (format == QLatin1String("image/png"))
        image = PngCodec::decode(view);
    else if (format == QLatin1String("image/tiff"))
        image = TiffCodec::decode(view);
    else
        image = QImage::fromData(bytes);
    // A null image from any of the three decoders becomes the same exception, so callers never
    // receive a null image.
    if (image.isNull())
        throw ImageToolError::unreadable("image");
    return image;
}

}
