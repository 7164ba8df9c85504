#pragma once

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <filesystem>
#include <functional>

namespace kivo {

// The one way files from outside reach the editor: strict, all or nothing up
// front. Every URL is checked before any opens: a file URL naming this
// machine (no host, or "localhost") by an absolute path, no query or
// fragment, of an image file.
namespace VeskFileOpener {

using OpenImage = std::function<void(const std::filesystem::path&)>;

// Throws VeskOpenError corruptFile for an empty list or a file that is no
// image, noSuchFile and isAFolder for a path that names no file or a folder,
// unsupportedScheme for a URL that is not a plain local file URL; then
// opens each in order, passing on the first error `open` throws (the editors
// opened before it stay open).
void openFiles(const QList<QUrl>& urls, const OpenImage& open);

// True for a file URL that names a file on this machine by its absolute path.
bool isPlainLocalFileUrl(const QUrl& url);

// The URIs of an Open request as URLs: an absolute path (a desktop %U hands
// local files that way) becomes a file URL, everything else is parsed strictly.
QList<QUrl> urlsFromUris(const QStringList& uris);

}

}
