#include "KivoVesk/VideoEdit/MediaFileError.h"

#include "KivoEngines/Media/MediaLibrary.h"
#include "Platform/NameInSentence.h"

namespace kivo {

MediaFileError MediaFileError::fromCode(const std::string& what, int code)
{
    return MediaFileError(nameInSentence(what) + ": " + mediaErrorText(code));
}

MediaFileError MediaFileError::fromSystemError(const std::string& what, std::error_code code)
{
    return MediaFileError(nameInSentence(what) + ": " + code.message());
}

}
