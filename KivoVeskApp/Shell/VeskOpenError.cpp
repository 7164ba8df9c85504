#include "KivoVeskApp/Shell/VeskOpenError.h"

#include "KivoCore/Jobs/FileRefusalText.h"
#include "Platform/Localization.h"
#include "Platform/NameInSentence.h"

namespace kivo {

namespace {

// The name a user knows a path by: its last part, or, for a folder given
// with a slash at its end or the root folder, which have none, the folder's
// own name or the path itself.
std::string nameOfPath(const std::filesystem::path& path)
{
    if (auto name = path.filename().string(); !name.empty())
        return name;
    if (auto name = path.parent_path().filename().string(); !name.empty())
        return name;
    return path.string();
}

}

VeskOpenError VeskOpenError::corruptFile()
{
    return { Case::corruptFile, localized("KivoVeskApp", "The file couldn’t be opened because it isn’t in the correct format.") };
}

VeskOpenError VeskOpenError::unsupportedScheme()
{
    return { Case::unsupportedScheme,
        localized("KivoVeskApp", "The file couldn’t be opened because the specified URL type isn’t supported.") };
}

VeskOpenError VeskOpenError::noSuchFile(const std::filesystem::path& file)
{
    // As the app says it of any file it is given that is not there.
    return { Case::noSuchFile, FileRefusalText::aboutFile(FileRefusal::missing, nameOfPath(file), {}) };
}

VeskOpenError VeskOpenError::isAFolder(const std::filesystem::path& folder)
{
    return { Case::isAFolder,
        fillingPlaceholders(localized("KivoVeskApp", "“%@” couldn’t be opened because it’s a folder."),
            { nameInSentence(nameOfPath(folder)) }) };
}

}
