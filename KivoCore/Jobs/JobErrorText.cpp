#include "KivoCore/Jobs/JobErrorText.h"

#include "KivoCore/Jobs/FileRefusalText.h"
#include "KivoCore/Jobs/FileWriteError.h"

#include <filesystem>
#include <system_error>

namespace kivo {

namespace {

std::string jobErrorItemName(const std::filesystem::path& path)
{
    std::filesystem::path name = path.filename();
    if (name.empty())
        name = path.parent_path().filename(); // a folder path that ends in "/"
    return name.string();
}

// Whether a path lies in the system's temporary folder, where the work files
// of a job have made-up names that mean nothing to the user.
bool jobErrorInTemporaryFolder(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::weakly_canonical(std::filesystem::temp_directory_path(error), error);
    if (error || temporary.empty())
        return false;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    const std::filesystem::path checked = error ? path.lexically_normal() : resolved;
    auto inside = checked.begin();
    for (const auto& part : temporary) {
        if (inside == checked.end() || *inside != part)
            return false;
        ++inside;
    }
    return inside != checked.end();
}

std::string fileSystemErrorText(const std::filesystem::filesystem_error& error, const std::string& itemName)
{
    // A move names its target second: that is the name the user will look for,
    // not the staging file it came from. A work file in the temporary folder
    // is named by the item it was made for; a failed write names the file
    // the user asked for already, wherever it lies.
    const std::filesystem::path& target = error.path2().empty() ? error.path1() : error.path2();
    if (dynamic_cast<const FileWriteError*>(&error))
        return error.what();
    const bool temporary = !itemName.empty() && jobErrorInTemporaryFolder(target);
    const std::string name = temporary ? itemName : jobErrorItemName(target);
    const std::string folder = temporary ? std::string() : jobErrorItemName(target.parent_path());
    return FileRefusalText::aboutFile(fileRefusalOf(error.code()), name, folder);
}

}

std::string jobErrorText(const std::exception& error, const std::string& itemName)
{
    if (const auto* fileSystem = dynamic_cast<const std::filesystem::filesystem_error*>(&error))
        return fileSystemErrorText(*fileSystem, itemName);
    return error.what();
}

}
