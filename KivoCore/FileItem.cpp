/*
 * Fills in a file item from its URL alone, asking the file system for type and size.
 */
#include "KivoCore/FileItem.h"

#include <QtCore/QFile>

#include <sys/stat.h>

namespace kivo {

FileItem::FileItem(const QUrl& url)
    : url(url)
{
    bool isDirectory = false;
    if (url.isLocalFile()) {
        struct stat info {};
        // stat() follows links, so a link to a folder counts as a folder. On failure the kind
        // rests on the extension alone.
        if (::stat(QFile::encodeName(url.toLocalFile()).constData(), &info) == 0) {
            isDirectory = S_ISDIR(info.st_mode);
            // Folders report no size, as the desktop file APIs do.
            if (S_ISREG(info.st_mode))
                fileSize = std::int64_t(info.st_size);
        }
    }
    kind = fileKind(url, isDirectory);
}

}
