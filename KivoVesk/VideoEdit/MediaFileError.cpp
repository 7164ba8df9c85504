/*
 * Both factories reduce their code to an errno number, from which withErrno sets the out-of-space
 * flag and the write refusal.
 */
#include "KivoVesk/VideoEdit/MediaFileError.h"

#include "KivoEngines/Media/MediaLibrary.h"
#include "Platform/NameInSentence.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace kivo {

MediaFileError MediaFileError::withErrno(std::string message, int number)
{
    MediaFileError error(std::move(message));
    error.m_outOfSpace = number == ENOSPC || number == EDQUOT;
    error.setWriteRefusal(mediaWriteRefusal(number));
    return error;
}

MediaFileError MediaFileError::fromCode(const std::string& what, int code)
{
    // FFmpeg negates errno: AVERROR(ENOSPC) turns back into ENOSPC here.
    return withErrno(nameInSentence(what) + ": " + mediaErrorText(code), code < 0 ? AVUNERROR(code) : 0);
}

MediaFileError MediaFileError::fromSystemError(const std::string& what, std::error_code code)
{
    // Another category's value could equal ENOSPC by chance, so it counts as 0.
    const int number = code.category() == std::generic_category() || code.category() == std::system_category() ? code.value() : 0;
    return withErrno(nameInSentence(what) + ": " + code.message(), number);
}

}
