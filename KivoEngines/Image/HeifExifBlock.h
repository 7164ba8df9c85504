#pragma once

#include <optional>
#include <string>

namespace kivo {

// The TIFF-structured Exif data of a HEIC or AVIF file's primary image, as
// libheif finds it (Exiv2 0.27 misses an Exif item that exiftool writes);
// none when the file holds none or is not one libheif reads.
std::optional<std::string> heifExifBlock(const std::string& bytes);

}
