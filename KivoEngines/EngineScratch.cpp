/*
 * Names temporary items by a fresh UUID and removes them in the destructor.
 */
#include "KivoEngines/EngineScratch.h"

#include "Platform/UuidText.h"

#include <QtCore/QFile>

namespace kivo {

EngineScratch EngineScratch::file(const std::string& extension)
{
    std::string name = uuidText(QUuid::createUuid());
    if (!extension.empty())
        name += "." + extension;
    return EngineScratch(std::filesystem::temp_directory_path() / name);
}

EngineScratch EngineScratch::folder()
{
    EngineScratch scratch(std::filesystem::temp_directory_path() / uuidText(QUuid::createUuid()));
    // The object already owns the path, so a failure here still runs the clean-up.
    std::filesystem::create_directories(scratch.m_path);
    return scratch;
}

EngineScratch::~EngineScratch()
{
    // A moved-from object has an empty path; the removal is the new owner's.
    if (m_path.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

QUrl EngineScratch::url() const
{
    return QUrl::fromLocalFile(QFile::decodeName(m_path.c_str()));
}

}
