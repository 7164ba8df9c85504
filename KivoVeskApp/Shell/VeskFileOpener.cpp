#include "KivoVeskApp/Shell/VeskFileOpener.h"

#include "KivoCore/FileItem.h"
#include "KivoVeskApp/Shell/VeskOpenError.h"

namespace kivo::VeskFileOpener {

bool isPlainLocalFileUrl(const QUrl& url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("file"))
        return false;
    const QString host = url.host(QUrl::FullyDecoded);
    if (!host.isEmpty() && host != QLatin1String("localhost"))
        return false;
    // A relative path ("file:rel.png") names no file by itself: read here it
    // would be found in this process's working folder, which the caller never
    // named.
    return !url.hasQuery() && !url.hasFragment() && url.path().startsWith(QLatin1Char('/'));
}

void openFiles(const QList<QUrl>& urls, const OpenImage& open)
{
    if (urls.isEmpty())
        throw VeskOpenError::corruptFile();
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : urls) {
        if (url.scheme() != QLatin1String("file"))
            throw VeskOpenError::corruptFile();
        if (!isPlainLocalFileUrl(url))
            throw VeskOpenError::unsupportedScheme();
        // toLocalFile of a "localhost" URL would give a network path: the
        // path alone names the file here.
        const std::filesystem::path path = url.path(QUrl::FullyDecoded).toStdString();
        // A path typed wrong is told as such: "not in the correct format"
        // left the user looking for a fault in a file that is not there.
        std::error_code error;
        const auto type = std::filesystem::status(path, error).type();
        if (type == std::filesystem::file_type::not_found)
            throw VeskOpenError::noSuchFile(path);
        if (type == std::filesystem::file_type::directory)
            throw VeskOpenError::isAFolder(path);
        if (FileItem(QUrl::fromLocalFile(QString::fromStdString(path.string()))).kind != FileKind::image)
            throw VeskOpenError::corruptFile();
        files.push_back(path);
    }
    for (const auto& file : files)
        open(file);
}

QList<QUrl> urlsFromUris(const QStringList& uris)
{
    QList<QUrl> urls;
    for (const QString& uri : uris)
        urls << (uri.startsWith('/') ? QUrl::fromLocalFile(uri) : QUrl(uri, QUrl::StrictMode));
    return urls;
}

}
