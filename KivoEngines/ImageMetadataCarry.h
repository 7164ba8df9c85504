#pragma once

#include "KivoEngines/ImageFormat.h"

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The EXIF block (camera, time, location) that a conversion carries from its
// source into a JPEG or PNG output. Conversions write upright pixels, so the
// carried block says "upright" too: its orientation is set to 1, everything
// else is kept byte for byte.
namespace ImageMetadataCarry {

// The TIFF-structured EXIF block of a JPEG (APP1 "Exif"), PNG (eXIf) or WebP
// (EXIF) file, without the "Exif\0\0" lead; none for other files or none held.
std::optional<std::string> exifOf(std::string_view fileBytes);

// The block with its IFD0 orientation, when it has one, set to 1. A block
// whose structure cannot be followed comes back unchanged.
std::string uprightExif(std::string tiffBlock);

// The encoded file with the block added: an APP1 segment after the JPEG's
// SOI (and JFIF APP0), or an eXIf chunk after the PNG's IHDR. Other formats,
// and a block too large for one JPEG segment, come back unchanged.
std::string carryingExif(std::string encoded, ImageFormat format, const std::string& tiffBlock);

}

}
