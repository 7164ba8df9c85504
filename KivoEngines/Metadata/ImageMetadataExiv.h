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

// What a source says about its picture beside the EXIF: keywords, captions,
// rights, creators and the like, as its IPTC records (the IIM datasets, as
// stored in a JPEG's Photoshop block) and its XMP packet. What would be false
// of a converted file (orientation, pixel sizes, thumbnails) is left out of
// the XMP.
struct Descriptions {
    std::string iptc;
    std::string xmp;
    bool empty() const { return iptc.empty() && xmp.empty(); }
};

// The source's descriptions; empty when it holds none or cannot be read.
Descriptions descriptionsOf(std::string_view fileBytes);

// An XMP packet (with its packet wrapper) for a file that holds XMP alone:
// the block's tags and the IPTC records in their XMP form, with the source's
// own XMP over both where they say the same thing. Empty when there is
// nothing XMP can say or nothing can be read.
std::string xmpPacketOf(const std::string& tiffBlock, const Descriptions& descriptions = {});

// A JPEG, PNG or TIFF with the descriptions written in each format's own
// places (JPEG: APP13 and the XMP APP1; PNG: the IPTC profile and XMP text
// chunks; TIFF: its IPTC and XMP tags). Other formats, and files that cannot
// be read, come back unchanged.
std::string carryingDescriptions(std::string encoded, const Descriptions& descriptions);

// The encoded TIFF with the block's tags added to its first directory (and
// its EXIF and GPS directories). The file's own layout tags stay as they
// are. The file comes back unchanged when either cannot be read.
std::string tiffCarryingExif(std::string encodedTiff, const std::string& tiffBlock);

}

}
