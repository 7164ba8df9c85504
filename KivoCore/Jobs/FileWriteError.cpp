#include "KivoCore/Jobs/FileWriteError.h"

#include "KivoCore/Jobs/FileRefusalText.h"
#include "Platform/StaleStaging.h"

namespace kivo {

namespace {

// A write refused with "not a directory" met a file where a folder of its way
// should be: the first such part is the one the user is told of, which may lie
// above the file's own folder.
std::filesystem::path fileWriteFirstNonFolder(const std::filesystem::path& folder)
{
    std::filesystem::path walked;
    for (const std::filesystem::path& part : folder) {
        walked /= part;
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(walked, error);
        if (!error && std::filesystem::exists(status) && !std::filesystem::is_directory(status))
            return walked;
    }
    return folder;
}

}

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
    // A file written in a stage (or a folder inside one) goes to the folder
    // the stage is in: that is the folder the user knows, never the stage.
    std::filesystem::path folderPath = target.parent_path();
    std::filesystem::path walked;
    for (const std::filesystem::path& part : target.parent_path()) {
        if (StaleStaging::isAnyStagingName(part.string())) {
            folderPath = walked;
            break;
        }
        walked /= part;
    }
    if (fileRefusalOf(code) == FileRefusal::notAFolder)
        folderPath = fileWriteFirstNonFolder(folderPath);
    std::string folder = folderPath.filename().string();
    if (folder.empty())
        folder = folderPath.string();
    return FileRefusalText::aboutWrite(code, name, folder);
}

}
