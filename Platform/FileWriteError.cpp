/*
 * Builds a full sentence for a failed save from the target's path and the error code, naming the
 * file and, where it explains the failure, its folder. The constructor gives that sentence to the
 * base class and keeps its own copy.
 */
#include "Platform/FileWriteError.h"

#include "Platform/NameInSentence.h"
#include <cerrno>

namespace kivo {

namespace {

std::string quotedFileWriteName(const std::filesystem::path& path)
{
    // A path ending in a slash has an empty filename, so the whole path is shown instead.
    std::string name = path.filename().string();
    if (name.empty())
        name = path.string();
    return "\u201c" + nameInSentence(name) + "\u201d";
}

}

FileWriteError::FileWriteError(const std::filesystem::path& target, std::error_code code)
    : std::filesystem::filesystem_error(describe(target, code), target, code)
    , m_message(describe(target, code))
{
}

std::string FileWriteError::describe(const std::filesystem::path& target, std::error_code code)
{
    const std::string file = quotedFileWriteName(target);
    const std::string folder = quotedFileWriteName(target.parent_path());
    // The errno constants below have their meaning in these two categories; another category may
    // use the same numbers for different errors.
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        switch (code.value()) {
        case ENOSPC:
        case EDQUOT:
            return "The file " + file + " couldn\u2019t be saved because there isn\u2019t enough space on the disk.";
        case EFBIG:
            return "The file " + file + " couldn\u2019t be saved because it is too large for the disk.";
        case EACCES:
        case EPERM:
            return "You don\u2019t have permission to save the file " + file + " in the folder " + folder + ".";
        case EROFS:
            return "The file " + file + " couldn\u2019t be saved because the folder " + folder + " is on a read-only disk.";
        case ENOENT:
        case ENOTDIR:
            return "The file " + file + " couldn\u2019t be saved because the folder " + folder + " doesn\u2019t exist.";
        case EISDIR:
            return "The file " + file + " couldn\u2019t be saved because a folder of that name is in the way.";
        default:
            break;
        }
    }
    // Whatever has no sentence of its own still shows the system's text for the code.
    return "The file " + file + " couldn\u2019t be saved (" + code.message() + ").";
}

}
