/*
 * Gives an engine run its own folder through a StageFolder and hands out paths inside it. Failures
 * to open the stage or to write with writeFile() are reported under the result's name with the
 * original error code. The free functions work out where results go and convert between file URLs
 * and paths.
 */
#include "KivoEngines/EngineWorkFolder.h"

#include "KivoEngines/EngineFileWrite.h"
#include "KivoCore/Jobs/FileWriteError.h"
#include "Platform/StageFolder.h"
#include "Platform/UuidText.h"

#include <QtCore/QUuid>

#include <sys/stat.h>

#include <cerrno>

namespace kivo {

void engineRemoveIfPresent(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

EngineWorkFolder::EngineWorkFolder(const std::filesystem::path& resultFolder, const std::filesystem::path& reportedFile, std::string_view prefix)
try : m_stage(std::make_unique<StageFolder>(resultFolder, prefix))
    , m_path(m_stage->path())
    , m_reportedFile(reportedFile)
{
} catch (const std::filesystem::filesystem_error& error) {
    // The parameter is used because the members are already gone when a constructor's handler
    // runs. The handler also covers the member initialisers, which a try block in the body would
    // not.
    throw FileWriteError(reportedFile, error.code());
}

EngineWorkFolder::EngineWorkFolder(const QUrl& namingSource, const OutputNamer::Naming& naming, std::string_view prefix)
    : EngineWorkFolder(engineOutputTarget(namingSource, naming), prefix)
{
}

EngineWorkFolder::EngineWorkFolder(const std::filesystem::path& reportedFile, std::string_view prefix)
    : EngineWorkFolder(reportedFile.parent_path(), reportedFile, prefix)
{
}

// The stage removes itself and its journal entry.
EngineWorkFolder::~EngineWorkFolder() = default;

void EngineWorkFolder::writeFile(const std::filesystem::path& file, std::string_view bytes) const
{
    try {
        engineWriteFile(file, bytes);
    } catch (const std::filesystem::filesystem_error& error) {
        // FileWriteError is a filesystem_error too, so this replaces the work file's name and
        // keeps the cause.
        throw FileWriteError(m_reportedFile, error.code());
    }
}

std::filesystem::path EngineWorkFolder::newFile(const std::string& extension) const
{
    std::string name = uuidText(QUuid::createUuid());
    if (!extension.empty())
        name += "." + extension;
    return m_path / name;
}

std::filesystem::path EngineWorkFolder::newOutputFile(const QUrl& source, const OutputNamer::Naming& naming) const
{
    // Only the name is taken: a target /out/a.pdf becomes a.pdf in the work folder.
    return m_path / engineOutputTarget(source, naming).filename();
}

std::filesystem::path EngineWorkFolder::newFolder() const
{
    const std::filesystem::path folder = newFile({});
    // mkdir() sets the owner-only mode as it creates the folder and fails when the name exists, so
    // an existing folder is not taken over.
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw std::filesystem::filesystem_error("Could not create a work folder", folder, std::error_code(errno, std::generic_category()));
    return folder;
}

void EngineWorkFolder::makeShareable(const std::filesystem::path& folder)
{
    // Reading the umask means setting it, which would race other threads'
    // file creation; outputs get the common folder mode instead.
    ::chmod(folder.c_str(), 0755);
}

std::filesystem::path engineOutputTarget(const QUrl& namingSource, const OutputNamer::Naming& naming)
{
    return engineLocalPath(OutputNamer::destination(namingSource, naming));
}

std::filesystem::path engineResultFolder(const std::filesystem::path& item, const std::optional<QUrl>& outputDirectory)
{
    return outputDirectory ? engineLocalPath(*outputDirectory) : item.parent_path();
}

}

#include <QtCore/QFile>

namespace kivo {

std::filesystem::path engineLocalPath(const QUrl& url)
{
    // encodeName() gives the bytes the file system uses; engineFileUrl() decodes with its
    // counterpart, and the two must stay a pair.
    return QFile::encodeName(url.toLocalFile()).toStdString();
}

QUrl engineFileUrl(const std::filesystem::path& path)
{
    return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path.string())));
}

}
