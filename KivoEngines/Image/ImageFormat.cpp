/*
 * Translates image formats to their names, extensions, labels and file types, and text back to
 * formats. rawValue is the base: the reverse lookup compares against it and fileExtension falls
 * back on it, so both directions share one set of names. The switches have no default branch; the
 * return after each gives PNG's answer for a value outside the enumerators.
 */
#include "KivoEngines/Image/ImageFormat.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace kivo {

std::string_view rawValue(ImageFormat format)
{
    switch (format) {
    case ImageFormat::jpeg: return "jpeg";
    case ImageFormat::png: return "png";
    case ImageFormat::webp: return "webp";
    case ImageFormat::heic: return "heic";
    case ImageFormat::pdf: return "pdf";
    case ImageFormat::avif: return "avif";
    case ImageFormat::tiff: return "tiff";
    case ImageFormat::gif: return "gif";
    case ImageFormat::bmp: return "bmp";
    }
    return "png";
}

std::optional<ImageFormat> imageFormatFromRawValue(std::string_view raw)
{
    // Only formats listed in allImageFormats can be found, so a new enumerator has to be added to
    // that array as well as to the switches.
    for (ImageFormat format : allImageFormats) {
        if (rawValue(format) == raw)
            return format;
    }
    return std::nullopt;
}

std::optional<ImageFormat> imageFormatFromPathExtension(std::string_view extension)
{
    std::string lower(extension);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes outside ASCII.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // "jpg" and "tif" are not raw values and need their own tests: "TIF" becomes "tif" and gives
    // tiff. A leading dot is not removed, so ".png" gives nothing.
    if (lower == "jpg" || lower == "jpeg")
        return ImageFormat::jpeg;
    if (lower == "tif" || lower == "tiff")
        return ImageFormat::tiff;
    return imageFormatFromRawValue(lower);
}

std::string_view fileExtension(ImageFormat format)
{
    return format == ImageFormat::jpeg ? "jpg" : rawValue(format);
}

std::string_view label(ImageFormat format)
{
    switch (format) {
    case ImageFormat::jpeg: return "JPG";
    case ImageFormat::png: return "PNG";
    case ImageFormat::webp: return "WEBP";
    case ImageFormat::heic: return "HEIC";
    case ImageFormat::pdf: return "PDF";
    case ImageFormat::avif: return "AVIF";
    case ImageFormat::tiff: return "TIFF";
    case ImageFormat::gif: return "GIF";
    case ImageFormat::bmp: return "BMP";
    }
    return "PNG";
}

ImageFileType contentType(ImageFormat format)
{
    switch (format) {
    case ImageFormat::jpeg: return { "public.jpeg", "image/jpeg" };
    case ImageFormat::png: return { "public.png", "image/png" };
    case ImageFormat::webp: return { "org.webmproject.webp", "image/webp" };
    case ImageFormat::heic: return { "public.heic", "image/heic" };
    case ImageFormat::pdf: return { "com.adobe.pdf", "application/pdf" };
    case ImageFormat::avif: return { "public.avif", "image/avif" };
    case ImageFormat::tiff: return { "public.tiff", "image/tiff" };
    case ImageFormat::gif: return { "com.compuserve.gif", "image/gif" };
    case ImageFormat::bmp: return { "com.microsoft.bmp", "image/bmp" };
    }
    return { "public.png", "image/png" };
}

bool supportsAlpha(ImageFormat format)
{
    return format != ImageFormat::jpeg && format != ImageFormat::pdf && format != ImageFormat::bmp;
}

double clampedQuality(ImageFormat format, double quality)
{
    // For heic 1.0 becomes 0.9999999403953552, while 0.8 stays 0.8. There is only an upper limit.
    if (format == ImageFormat::heic && quality > largestFloatBelowOne)
        return largestFloatBelowOne;
    return quality;
}

}
