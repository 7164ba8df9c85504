#pragma once

#include "KivoEngines/Image/ImageFormat.h"
#include "KivoEngines/Metadata/ImageMetadataExiv.h"
#include "KivoEngines/Image/ImageToolIO.h"

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The EXIF block (camera, time, location) that a conversion carries from its
// source into its output, in the place each format has for it: EXIF in JPEG,
// PNG, TIFF, HEIC and AVIF; its XMP form in PDF and GIF, which hold XMP but
// no EXIF. BMP has no place for either, and WebP outputs are written without
// it. Conversions write upright pixels, so the carried block says "upright"
// too: its orientation is set to 1, everything else is kept.
//
// The source's IPTC and XMP descriptions (keywords, captions, rights) travel
// the same way: as they are in JPEG, PNG and TIFF; in XMP alone (the IPTC
// records in their XMP form) in HEIC, AVIF, PDF and GIF.
namespace ImageMetadataCarry {

// The TIFF-structured EXIF block of a JPEG (APP1 "Exif"), PNG (eXIf), WebP
// (EXIF), TIFF, HEIC or AVIF file, without the "Exif\0\0" lead; none for
// other files or none held.
std::optional<std::string> exifOf(std::string_view fileBytes);

// The block with its IFD0 orientation, when it has one, set to 1. A block
// whose structure cannot be followed comes back unchanged.
std::string uprightExif(std::string tiffBlock);

// What the encoder of `format` writes itself (HEIC, AVIF: the block, and the
// descriptions as XMP; PDF: the XMP form of both); empty for other formats.
ImageToolIO::EncoderMetadata forEncoder(ImageFormat format, const std::string& tiffBlock,
    const ImageMetadataExiv::Descriptions& descriptions = {});

// The encoded file with the block added: an APP1 segment after the JPEG's
// SOI (and JFIF APP0), an eXIf chunk after the PNG's IHDR, the TIFF's own
// directories, or an XMP application extension before the GIF's first
// picture. Other formats, and a block too large for one JPEG segment, come
// back unchanged. The descriptions go in as well: JPEG, PNG and TIFF in
// their own places, GIF in the same XMP.
std::string carryingExif(std::string encoded, ImageFormat format, const std::string& tiffBlock,
    const ImageMetadataExiv::Descriptions& descriptions = {});

}

}
