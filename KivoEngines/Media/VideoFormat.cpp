/*
 * Converts the two container formats to and from text; the conversions to text test for mp4 and
 * treat any other value as mov, which holds only while there are two formats.
 */
#include "KivoEngines/Media/VideoFormat.h"

namespace kivo {

std::string_view rawValue(VideoFormat format)
{
    return format == VideoFormat::mp4 ? "mp4" : "mov";
}

std::optional<VideoFormat> videoFormatFromRawValue(std::string_view raw)
{
    for (VideoFormat format : allVideoFormats)
        if (raw == rawValue(format))
            return format;
    return std::nullopt;
}

std::string displayName(VideoFormat format)
{
    return format == VideoFormat::mp4 ? "MP4" : "MOV";
}

const char* videoMuxerName(VideoFormat format)
{
    return format == VideoFormat::mp4 ? "mp4" : "mov";
}

}
