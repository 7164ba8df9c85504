/*
 * Turns system error codes into localized sentences in two steps: fileRefusalOf() reduces a code
 * to a FileRefusal, and the text functions choose a sentence for it. aboutWrite() takes the code
 * itself, because it tells apart a case the enum lacks and can quote the system's message; the
 * others take a refusal already sorted. File and folder names pass through nameInSentence() before
 * they are put into a sentence. The functions share no state.
 */
#include "KivoCore/Jobs/FileRefusalText.h"

#include "KivoCore/KivoCoreStrings.h"
#include "Platform/NameInSentence.h"

#include <cerrno>

namespace kivo {

FileRefusal fileRefusalOf(std::error_code code)
{
    // The numbers below are errno values and mean nothing in another category: without this check
    // a library's own code 2 would be read as ENOENT on Linux.
    if (code.category() != std::generic_category() && code.category() != std::system_category())
        return FileRefusal::other;
    switch (code.value()) {
    case ENOSPC:
    case EDQUOT:
        return FileRefusal::noSpace;
    case ENOENT:
        return FileRefusal::missing;
    case EACCES:
    case EPERM:
        return FileRefusal::noPermission;
    case EEXIST:
        return FileRefusal::exists;
    case EROFS:
        return FileRefusal::readOnly;
    case ENAMETOOLONG:
        return FileRefusal::nameTooLong;
    case ENOTDIR:
        return FileRefusal::notAFolder;
    case EISDIR:
        return FileRefusal::isAFolder;
    case EXDEV:
        return FileRefusal::otherVolume;
    default:
        return FileRefusal::other;
    }
}

std::string FileRefusalText::aboutFile(FileRefusal refusal, const std::string& fileName, const std::string& folderName)
{
    const std::string name = nameInSentence(fileName);
    // An empty folder name stays empty here, because the permission case below tests for it to
    // choose its sentence.
    const std::string folder = folderName.empty() ? std::string() : nameInSentence(folderName);
    switch (refusal) {
    case FileRefusal::noSpace:
        return coreLocalizedFormat("The file “%@” couldn’t be saved because there isn’t enough space.", { name });
    case FileRefusal::missing:
        return coreLocalizedFormat("The file “%@” couldn’t be opened because there is no such file.", { name });
    case FileRefusal::noPermission:
        // With a folder the sentence speaks of saving in it; without one it speaks of access to
        // the file alone.
        if (!folder.empty())
            return coreLocalizedFormat("You don’t have permission to save the file “%@” in the folder “%@”.", { name, folder });
        return coreLocalizedFormat("You don’t have permission to access the file “%@”.", { name });
    case FileRefusal::exists:
        return coreLocalizedFormat("“%@” couldn’t be saved because an item with the same name already exists.", { name });
    case FileRefusal::readOnly:
        return coreLocalizedFormat("The file “%@” couldn’t be saved because the volume is read only.", { name });
    case FileRefusal::nameTooLong:
        return coreLocalizedFormat("The file name “%@” is too long.", { name });
    case FileRefusal::notAFolder:
    case FileRefusal::isAFolder:
    case FileRefusal::otherVolume:
        return coreLocalizedFormat("“%@” couldn’t be moved there.", { name });
    case FileRefusal::other:
        // Leaves the switch for the general sentence below. With no default label, a compiler that
        // checks enum switches can point out a refusal added later and not handled here.
        break;
    }
    return coreLocalizedFormat("The file “%@” couldn’t be saved.", { name });
}

std::string FileRefusalText::aboutWrite(std::error_code code, const std::string& fileName, const std::string& folderName)
{
    const std::string name = nameInSentence(fileName);
    const std::string folder = nameInSentence(folderName);
    // Must come before the switch: fileRefusalOf() has no case for this error and returns `other`,
    // which would give the general sentence with the system's message.
    if (code == std::errc::file_too_large)
        return coreLocalizedFormat("The file “%@” couldn’t be saved because it is too large for the disk.", { name });
    switch (fileRefusalOf(code)) {
    case FileRefusal::noSpace:
        return coreLocalizedFormat("The file “%@” couldn’t be saved because there isn’t enough space on the disk.", { name });
    case FileRefusal::noPermission:
        // The arguments fill the “%@” marks in order, so name comes before folder here and in the
        // sentences below.
        return coreLocalizedFormat("You don’t have permission to save the file “%@” in the folder “%@”.", { name, folder });
    case FileRefusal::readOnly:
        return coreLocalizedFormat("The file “%@” couldn’t be saved because the folder “%@” is on a read-only disk.", { name, folder });
    case FileRefusal::missing:
        return coreLocalizedFormat("The file “%@” couldn’t be saved because the folder “%@” doesn’t exist.", { name, folder });
    case FileRefusal::notAFolder:
        return coreLocalizedFormat("The file “%@” couldn’t be saved because “%@” is not a folder.", { name, folder });
    case FileRefusal::isAFolder:
        return coreLocalizedFormat("The file “%@” couldn’t be saved because a folder of that name is in the way.", { name });
    // Takes in `exists`, `nameTooLong` and `otherVolume` as well as `other`. A name that is too
    // long, for example, is explained here by the system's message, not by the sentence
    // aboutFile() has for it.
    default:
        return coreLocalizedFormat("The file “%@” couldn’t be saved (%@).", { name, code.message() });
    }
}

std::string FileRefusalText::aboutFolder(FileRefusal refusal, const std::string& folderName)
{
    const std::string folder = nameInSentence(folderName);
    switch (refusal) {
    case FileRefusal::readOnly:
        return coreLocalizedFormat("Nothing can be saved in the folder “%@” because the volume is read only.", { folder });
    case FileRefusal::noPermission:
        return coreLocalizedFormat("You don’t have permission to save in the folder “%@”.", { folder });
    // Any other refusal, `missing` and `noSpace` included, gets the sentence that gives no reason.
    default:
        return coreLocalizedFormat("Nothing can be saved in the folder “%@”.", { folder });
    }
}

std::string FileRefusalText::reasonAtFolder(FileRefusal refusal, const std::string& folderName)
{
    const std::string folder = nameInSentence(folderName);
    switch (refusal) {
    case FileRefusal::notAFolder:
        return coreLocalizedFormat("“%@” is not a folder", { folder });
    case FileRefusal::missing:
        return coreLocalizedFormat("the folder “%@” is not there", { folder });
    case FileRefusal::readOnly:
        return coreLocalizedFormat("the volume of “%@” is read only", { folder });
    case FileRefusal::noPermission:
        return coreLocalizedFormat("you don’t have permission to save in “%@”", { folder });
    case FileRefusal::noSpace:
        return coreLocalizedFormat("there isn’t enough space in “%@”", { folder });
    // Refusals that concern the file, such as `exists` or `nameTooLong`, give an empty string, so
    // a caller must be ready to leave the clause out.
    default:
        return {};
    }
}

}
