#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The parts of carrying a source's EXIF block into a converted file that need
// Exiv2: reading the block out of a TIFF's own directories, the XMP form of a block for files that carry XMP
// rather than EXIF (PDF, GIF), and writing a block into a TIFF file.
//
// Blocks are TIFF-structured EXIF without the "Exif\0\0" lead. What describes
// the source's own pixel layout (strips, tiles, sample format, compression,
// sizes) or other pictures in the source (thumbnails, sub-images) is left
// out: it would be false of the converted file.
namespace ImageMetadataExiv {

// The source's EXIF as a block; none when it holds none or cannot be read.
std::optional<std::string> exifBlockOf(std::string_view fileBytes);

// An XMP packet (with its packet wrapper) holding the block's tags; empty
// when the block holds nothing XMP can say or cannot be read.
std::string xmpPacketOf(const std::string& tiffBlock);

// The encoded TIFF with the block's tags added to its first directory (and
// its EXIF and GPS directories). The file's own layout tags stay as they
// are. The file comes back unchanged when either cannot be read.
std::string tiffCarryingExif(std::string encodedTiff, const std::string& tiffBlock);

}

}
