/*
 * Decides which files the image tools take and in which format they are written back. An extension
 * is mapped to a MIME type and compared with the types the decoders report; rewriting also needs a
 * still picture and a writable target format. The lists of readable and writable types are built
 * on first use and then kept for the life of the process, so codecs that appear later are not
 * noticed. Only the animation check opens the file.
 */
#include "KivoEngines/Image/ImageTypeChecks.h"

#include "KivoEngines/Image/GifCodec.h"
#include "KivoEngines/Image/HeifCodec.h"
#include "KivoEngines/Image/ImageToolIO.h"

#include <QtCore/QFile>
#include <QtCore/QMimeDatabase>
#include <QtGui/QImageReader>

#include <algorithm>

namespace kivo {

namespace {

const QMimeDatabase& mimeDatabase()
{
    static const QMimeDatabase database;
    return database;
}

// The type a file name extension stands for, if the catalogue knows it.
std::optional<QMimeType> typeOfExtension(const std::string& extension)
{
    if (extension.empty())
        return std::nullopt;
    // The made-up name lets the catalogue match the extension without a real file. An unknown
    // extension yields the catalogue's default type, which counts as no type.
    QMimeType type = mimeDatabase().mimeTypeForFile(QStringLiteral("file.") + QString::fromStdString(extension), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return type;
}

// Matches by name, by ancestor type or by alias, since a decoder may list a type under another of
// its names.
bool conformsTo(const QMimeType& type, const std::string& mimeType)
{
    QString name = QString::fromStdString(mimeType);
    return type.name() == name || type.inherits(name) || type.aliases().contains(name);
}

}

namespace ImageTypeChecks {

const std::vector<std::string>& readableImageTypes()
{
    static const std::vector<std::string> types = [] {
        std::vector<std::string> list { "image/png", "image/jpeg", "image/gif", "image/webp", "image/tiff" };
        if (HeifCodec::canDecode(HeifCodec::Compression::hevc)) {
            list.push_back("image/heic");
            list.push_back("image/heif");
        }
        if (HeifCodec::canDecode(HeifCodec::Compression::av1))
            list.push_back("image/avif");
        // Whatever else Qt's image plugins read (BMP, ICO, PPM, ...).
        for (const QByteArray& type : QImageReader::supportedMimeTypes()) {
            std::string name = type.toStdString();
            // Qt may report types already listed above, such as PNG; the search keeps each name
            // once.
            if (std::find(list.begin(), list.end(), name) == list.end())
                list.push_back(name);
        }
        return list;
    }();
    return types;
}

const std::set<std::string>& writableTypeIdentifiers()
{
    static const std::set<std::string> identifiers = [] {
        std::set<std::string> set;
        for (ImageFormat format : allImageFormats) {
            if (ImageToolIO::canEncode(format))
                set.insert(std::string(contentType(format).identifier));
        }
        return set;
    }();
    return identifiers;
}

bool isReadableImage(const FileItem& item)
{
    if (item.kind != FileKind::image || item.isKnownEmpty())
        return false;
    auto type = typeOfExtension(item.fileExtension());
    if (!type)
        return false;
    // SVG is accepted whatever Qt's plugins report, because ImageToolIO::read rasterises it by its
    // own path.
    if (conformsTo(*type, "image/svg+xml"))
        return true;
    const auto& readable = readableImageTypes();
    return std::any_of(readable.begin(), readable.end(), [&](const std::string& name) { return conformsTo(*type, name); });
}

bool isAnimatedGIF(const std::filesystem::path& url)
{
    std::string extension = url.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (extension != ".gif")
        return false;
    QFile file(QString::fromStdString(url.string()));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qint64 size = file.size();
    // Mapping avoids copying the file to count its frames. The view stays valid only while file,
    // or copy in the fallback, is alive, so both are declared outside the branches. An empty file
    // is not mapped and takes the fallback.
    const uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    QByteArray copy;
    std::string_view bytes;
    if (mapped) {
        bytes = std::string_view(reinterpret_cast<const char*>(mapped), std::size_t(size));
    } else {
        copy = file.readAll();
        bytes = std::string_view(copy.constData(), std::size_t(copy.size()));
    }
    auto frames = GifCodec::frameCount(bytes);
    // Data whose frames cannot be counted is treated as not animated.
    return frames && *frames > 1;
}

bool isRewritableImage(const FileItem& item, const std::set<std::string>& writableIdentifiers)
{
    // The extension test runs first, so files of other kinds are never opened for the animation
    // check.
    if (!isReadableImage(item))
        return false;
    // A URL that is no local file opens no source, so it counts as not animated.
    if (item.url.isLocalFile() && isAnimatedGIF(item.url.toLocalFile().toStdString()))
        return false;
    auto format = imageFormatFromPathExtension(item.fileExtension());
    if (format == ImageFormat::webp)
        return true;
    // The same fallback to PNG as in outputFormat; the two must agree, or a file could be accepted
    // here and then written in a format that was not checked.
    ImageFormat target = !format || *format == ImageFormat::pdf ? ImageFormat::png : *format;
    return writableIdentifiers.count(std::string(contentType(target).identifier)) > 0;
}

ImageFormat outputFormat(const std::filesystem::path& url)
{
    std::string extension = url.extension().string();
    // The path's extension includes the dot: "photo.jpg" gives ".jpg", of which "jpg" is looked
    // up. A name such as ".png" has no extension at all and is looked up as empty text.
    if (!extension.empty())
        extension.erase(0, 1);
    auto format = imageFormatFromPathExtension(extension);
    if (!format || *format == ImageFormat::pdf)
        return ImageFormat::png;
    return *format;
}

}

}
