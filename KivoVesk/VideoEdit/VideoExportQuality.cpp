/*
 * Turns export resolution choices into stored names, names back into choices, and choices into a
 * pixel height limit. Parsing compares the text with the name of each listed choice, so a new
 * choice must join that list and the name switch to be readable.
 */
#include "KivoVesk/VideoEdit/VideoExportQuality.h"

namespace kivo {

std::string rawValue(VideoExportQuality quality)
{
    switch (quality) {
    case VideoExportQuality::original:
        return "original";
    case VideoExportQuality::p1080:
        return "p1080";
    case VideoExportQuality::p720:
        return "p720";
    }
    return {};
}

// The match is exact: "p720" is found, "P720" gives nullopt.
std::optional<VideoExportQuality> videoExportQuality(const std::string& raw)
{
    for (auto quality : allVideoExportQualities())
        if (rawValue(quality) == raw)
            return quality;
    return std::nullopt;
}

const std::vector<VideoExportQuality>& allVideoExportQualities()
{
    static const std::vector<VideoExportQuality> all { VideoExportQuality::original, VideoExportQuality::p1080, VideoExportQuality::p720 };
    return all;
}

std::optional<int> heightCap(VideoExportQuality quality)
{
    switch (quality) {
    case VideoExportQuality::p1080:
        return 1080;
    case VideoExportQuality::p720:
        return 720;
    default:
        return std::nullopt;
    }
}

}
