#include "KivoEngines/EngineWorkFolder.h"

#include "Platform/UuidText.h"

#include <QtCore/QUuid>

#include <sys/stat.h>

namespace kivo {

std::filesystem::path engineTemporaryFile(const std::string& extension)
{
    std::string name = uuidText(QUuid::createUuid());
    if (!extension.empty())
        name += "." + extension;
    return std::filesystem::temp_directory_path() / name;
}

void removeItemIfPresent(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

EngineWorkFolder::EngineWorkFolder()
    : m_path(engineTemporaryFile({}))
{
    // create_directory would follow the umask; the folder holds the user's
    // document text, so only its owner may look inside while it is worked on.
    std::filesystem::create_directory(m_path);
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all);
}

EngineWorkFolder::~EngineWorkFolder()
{
    removeItemIfPresent(m_path);
}

std::filesystem::path EngineWorkFolder::newFile(const std::string& extension) const
{
    std::string name = uuidText(QUuid::createUuid());
    if (!extension.empty())
        name += "." + extension;
    return m_path / name;
}

void EngineWorkFolder::makeShareable() const
{
    // Reading the umask means setting it, which would race other threads'
    // file creation; outputs get the common folder mode instead.
    ::chmod(m_path.c_str(), 0755);
}

}

#include <QtCore/QFile>

namespace kivo {

std::filesystem::path engineLocalPath(const QUrl& url)
{
    return QFile::encodeName(url.toLocalFile()).toStdString();
}

QUrl engineFileUrl(const std::filesystem::path& path)
{
    return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path.string())));
}

}
