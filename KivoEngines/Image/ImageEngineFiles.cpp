/*
 * Supplies the image engines' path helpers and the loop that takes items one after another,
 * letting exceptions from the callback or the cancellation check reach the caller.
 */
#include "KivoEngines/Image/ImageEngineFiles.h"

#include "KivoCore/FileKind.h"
#include "KivoCore/Jobs/CurrentTask.h"

#include <QtCore/QFile>

namespace kivo {

namespace ImageEngineFiles {

namespace fs = std::filesystem;

fs::path localPath(const QUrl& url)
{
    // A URL that is not a local file gives an empty path.
    return QFile::encodeName(url.toLocalFile()).toStdString();
}

std::string fileName(const QUrl& url)
{
    return lastPathComponent(url).toStdString();
}

std::vector<QUrl> forEachItem(const OperationRequest& request, const ProgressFunction& progress,
    const std::function<QUrl(const FileItem&)>& one)
{
    std::vector<QUrl> outputs;
    const std::size_t count = request.items.size();
    for (std::size_t i = 0; i < count; ++i) {
        CurrentTask::checkCancellation();
        outputs.push_back(one(request.items[i]));
        if (progress)
            progress(double(i + 1) / double(count));
    }
    return outputs;
}

std::int64_t fileSize(const fs::path& path)
{
    // Throws filesystem_error when the size cannot be read.
    return std::int64_t(fs::file_size(path));
}

}

}
