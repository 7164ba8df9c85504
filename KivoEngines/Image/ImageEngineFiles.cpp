#include "KivoEngines/Image/ImageEngineFiles.h"

#include "KivoCore/FileKind.h"
#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/OutputNamer.h"

#include <QtCore/QFile>
#include <QtCore/QUuid>

namespace kivo {

namespace ImageEngineFiles {

namespace fs = std::filesystem;

namespace {

fs::path imageEngineTemporaryName(std::string_view extension)
{
    std::string name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    if (!extension.empty())
        name += "." + std::string(extension);
    return fs::temp_directory_path() / name;
}

}

TemporaryPath TemporaryPath::file(std::string_view extension)
{
    return TemporaryPath(imageEngineTemporaryName(extension));
}

TemporaryPath TemporaryPath::folder()
{
    TemporaryPath made(imageEngineTemporaryName({}));
    fs::create_directories(made.m_path);
    return made;
}

TemporaryPath::TemporaryPath(TemporaryPath&& other) noexcept
    : m_path(std::move(other.m_path))
{
    other.m_path.clear();
}

TemporaryPath::~TemporaryPath()
{
    if (m_path.empty())
        return;
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

fs::path localPath(const QUrl& url)
{
    return QFile::encodeName(url.toLocalFile()).toStdString();
}

std::string fileName(const QUrl& url)
{
    return lastPathComponent(url).toStdString();
}

QUrl place(const fs::path& produced, const QUrl& source, const std::string& extension,
    std::optional<std::string> tag, const std::optional<QUrl>& folder)
{
    OutputNamer::Naming naming { extension, std::move(tag), folder };
    return OutputPlacer::place(QUrl::fromLocalFile(QFile::decodeName(produced.c_str())), source, naming);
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
    return std::int64_t(fs::file_size(path));
}

}

}
