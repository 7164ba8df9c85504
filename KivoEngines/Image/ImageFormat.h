#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kivo {

// The image file formats the image writer can produce, in the order every
// list shows them.
enum class ImageFormat {
    jpeg,
    png,
    webp,
    heic,
    pdf,
    avif,
    tiff,
    gif,
    bmp,
};

inline constexpr std::array<ImageFormat, 9> allImageFormats {
    ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp,
    ImageFormat::heic, ImageFormat::pdf, ImageFormat::avif,
    ImageFormat::tiff, ImageFormat::gif, ImageFormat::bmp,
};

// A file type: the uniform type identifier that options and lists store, and
// the MIME type the desktop knows the same files by.
struct ImageFileType {
    std::string_view identifier;
    std::string_view mimeType;
    bool operator==(const ImageFileType&) const = default;
};

// "jpeg", "png", ...; only jpeg's ("jpeg") differs from its extension ("jpg").
std::string_view rawValue(ImageFormat format);
// Exact, case-sensitive match of a raw value: "JPEG" and "jpg" give nothing.
std::optional<ImageFormat> imageFormatFromRawValue(std::string_view raw);
// Lower-cased first; "jpg"/"jpeg" give jpeg, "tif"/"tiff" give tiff, any other
// text goes through the raw values ("jpe" and "" give nothing).
std::optional<ImageFormat> imageFormatFromPathExtension(std::string_view extension);

std::string_view fileExtension(ImageFormat format);
// The extension in upper case: "JPG", not "JPEG".
std::string_view label(ImageFormat format);
ImageFileType contentType(ImageFormat format);
// False for jpeg, pdf and bmp: the writer flattens onto white before those.
bool supportsAlpha(ImageFormat format);

// HEIC qualities above the largest float below 1 come down to it; every other
// format and quality passes unchanged.
double clampedQuality(ImageFormat format, double quality);
inline constexpr double largestFloatBelowOne = 0.9999999403953552;

}
