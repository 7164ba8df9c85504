/*
 * Ties each export format to its raw name, image format and file extension. Parsing compares
 * against the names rawValue gives, so reading and writing a name cannot drift apart.
 */
#include "KivoVesk/VeskFormat.h"

namespace kivo {

std::string_view rawValue(VeskFormat format)
{
    switch (format) {
    case VeskFormat::png: return "png";
    case VeskFormat::jpeg: return "jpeg";
    case VeskFormat::heic: return "heic";
    case VeskFormat::webp: return "webp";
    }
    // Reached only by a value outside the enumeration, since the switch returns for all four
    // formats.
    return "png";
}

std::optional<VeskFormat> veskFormatFromRawValue(std::string_view raw)
{
    for (VeskFormat format : allVeskFormats) {
        if (rawValue(format) == raw)
            return format;
    }
    return std::nullopt;
}

ImageFormat imageFormat(VeskFormat format)
{
    switch (format) {
    case VeskFormat::png: return ImageFormat::png;
    case VeskFormat::jpeg: return ImageFormat::jpeg;
    case VeskFormat::heic: return ImageFormat::heic;
    case VeskFormat::webp: return ImageFormat::webp;
    }
    return ImageFormat::png;
}

std::string_view fileExtension(VeskFormat format)
{
    return fileExtension(imageFormat(format));
}

}
