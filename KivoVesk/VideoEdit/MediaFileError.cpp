#include "KivoVesk/VideoEdit/MediaFileError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace kivo {

MediaFileError MediaFileError::fromCode(const std::string& what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] {};
    av_strerror(code, text, sizeof text);
    return MediaFileError(what + ": " + text);
}

}
