#include "KivoVesk/VideoEdit/MediaFileError.h"

#include "KivoEngines/Media/MediaLibrary.h"

namespace kivo {

MediaFileError MediaFileError::fromCode(const std::string& what, int code)
{
    return MediaFileError(what + ": " + mediaErrorText(code));
}

}
