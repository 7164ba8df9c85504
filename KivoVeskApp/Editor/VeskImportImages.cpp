#include "KivoVeskApp/Editor/VeskImportImages.h"

#include "KivoEngines/ImageToolError.h"
#include "KivoEngines/ImageToolIO.h"
#include "KivoEngines/PngCodec.h"
#include "KivoEngines/TiffCodec.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>

namespace kivo {

namespace {

QImage checked(QImage image, const std::string& name)
{
    if (image.isNull())
        throw ImageToolError::unreadable(name);
    return image;
}

}

std::vector<QImage> readImportImages(const QMimeData& data)
{
    std::vector<QImage> images;
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile())
            files.emplace_back(url.toLocalFile().toStdString());
    }
    if (!files.empty()) {
        for (const auto& file : files)
            images.push_back(checked(ImageToolIO::read(file), file.filename().string()));
        return images;
    }
    if (data.hasFormat(QStringLiteral("image/png"))) {
        const QByteArray bytes = data.data(QStringLiteral("image/png"));
        images.push_back(checked(PngCodec::decode(std::string_view(bytes.constData(), bytes.size())), "image"));
    } else if (data.hasFormat(QStringLiteral("image/tiff"))) {
        const QByteArray bytes = data.data(QStringLiteral("image/tiff"));
        images.push_back(checked(TiffCodec::decode(std::string_view(bytes.constData(), bytes.size())), "image"));
    }
    return images;
}

}
