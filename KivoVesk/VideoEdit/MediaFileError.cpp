#include "KivoVesk/VideoEdit/MediaFileError.h"

#include "KivoEngines/Media/MediaLibrary.h"
#include "Platform/NameInSentence.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace kivo {

MediaFileError MediaFileError::fromCode(const std::string& what, int code)
{
    MediaFileError error(nameInSentence(what) + ": " + mediaErrorText(code));
    error.m_outOfSpace = code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT);
    return error;
}

MediaFileError MediaFileError::fromSystemError(const std::string& what, std::error_code code)
{
    MediaFileError error(nameInSentence(what) + ": " + code.message());
    error.m_outOfSpace = code == std::errc::no_space_on_device || code.value() == EDQUOT;
    return error;
}

}
