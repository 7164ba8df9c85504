#pragma once

#include <string>

namespace kivo {

// A copy of an encoded picture without its descriptive metadata (camera,
// EXIF, GPS, IPTC, XMP, comments, text chunks), in the same format as its
// content, whatever its name says. What governs how it is shown stays: the
// orientation, the colour profile, and for TIFF the resolution and for GIF
// the frames with their timing and loop count.
//
// By format: JPEG and PNG keep their compressed pixel data byte for byte
// (only metadata segments and chunks change); HEIC, HEIF, AVIF and GIF are
// rewritten by exiftool, which also leaves their coded pictures as they are;
// TIFF and BMP are decoded and written again frame by frame.
//
// Throws MetadataError::unreadable (not a picture we know, or damaged) or
// MetadataError::removalFailed naming `fileName`, and CancelledError.
std::string stripImageMetadata(const std::string& bytes, const std::string& fileName);

// Format-specific steps of the above, each given the whole file.
std::string stripJpegMetadata(const std::string& bytes, const std::string& fileName);
std::string stripPngMetadata(const std::string& bytes, const std::string& fileName);
std::string stripTiffMetadata(const std::string& bytes, const std::string& fileName);
// exiftool's -all=, keeping the orientation; the program runs with a time
// limit, on the bytes given through its standard input.
std::string stripMetadataWithExiftool(const std::string& bytes, const std::string& fileName);
// Whether exiftool can be run here (looked up once).
bool exiftoolAvailable();

}
