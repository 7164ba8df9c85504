#pragma once

#include "KivoEngines/Image/ImageFormat.h"

#include <array>
#include <optional>
#include <string_view>

namespace kivo {

// The formats a capture can be exported in, in the order pickers show them.
enum class VeskFormat {
    png,
    jpeg,
    heic,
    webp,
};

inline constexpr std::array<VeskFormat, 4> allVeskFormats {
    VeskFormat::png, VeskFormat::jpeg, VeskFormat::heic, VeskFormat::webp,
};

std::string_view rawValue(VeskFormat format);
// Exact raw values only; anything else gives nothing.
std::optional<VeskFormat> veskFormatFromRawValue(std::string_view raw);

ImageFormat imageFormat(VeskFormat format);
// Always the image format's extension: a JPEG export ends in "jpg".
std::string_view fileExtension(VeskFormat format);

}
