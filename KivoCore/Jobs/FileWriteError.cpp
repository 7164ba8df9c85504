#include "KivoCore/Jobs/FileWriteError.h"

#include "KivoCore/Jobs/FileRefusalText.h"

namespace kivo {

FileWriteError::FileWriteError(const std::filesystem::path& target, std::error_code code)
    : std::filesystem::filesystem_error(describe(target, code), target, code)
    , m_message(describe(target, code))
{
}

std::string FileWriteError::describe(const std::filesystem::path& target, std::error_code code)
{
    std::string name = target.filename().string();
    if (name.empty())
        name = target.string();
    std::string folder = target.parent_path().filename().string();
    if (folder.empty())
        folder = target.parent_path().string();
    return FileRefusalText::aboutWrite(code, name, folder);
}

}
