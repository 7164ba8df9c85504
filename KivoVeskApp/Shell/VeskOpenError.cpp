#include "KivoVeskApp/Shell/VeskOpenError.h"

#include "KivoCore/Jobs/FileRefusalText.h"
#include "Platform/Localization.h"
#include "Platform/NameInSentence.h"

namespace kivo {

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
    return { Case::noSuchFile, FileRefusalText::aboutFile(FileRefusal::missing, file.filename().string(), {}) };
}

VeskOpenError VeskOpenError::isAFolder(const std::filesystem::path& folder)
{
    return { Case::isAFolder,
        fillingPlaceholders(localized("KivoVeskApp", "“%@” couldn’t be opened because it’s a folder."),
            { nameInSentence(folder.filename().string()) }) };
}

}
