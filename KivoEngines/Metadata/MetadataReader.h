#pragma once

#include "KivoCore/FileItem.h"
#include "KivoEngines/Metadata/MetadataField.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

// Reads the metadata embedded in one image, PDF or video as labelled lines,
// without decoding any pixel or sample. Stateless; any thread.
namespace MetadataReader {

// By the item's kind: an image gives its Camera (TIFF), EXIF, GPS, IPTC and
// PNG groups ("Camera · Make", "GPS · Latitude"), each group's keys in code
// point order; a PDF its document information entries sorted by name; a video
// its container metadata items sorted by identifier. Any other kind fails
// without opening the file. Throws MetadataError::unreadable naming the file,
// or CancelledError when the current task is cancelled.
std::vector<MetadataField> read(const FileItem& item);

// The most bytes of an image or PDF that are read for their metadata.
inline constexpr std::int64_t maximumFileBytes = std::int64_t(1) << 30;

}

// The kinds' readers, for the dispatch above and the removal's checks. Each
// throws MetadataError::unreadable with `fileName`.
std::vector<MetadataField> readImageMetadata(const std::string& bytes, const std::string& fileName);
std::vector<MetadataField> readPdfMetadata(const std::string& bytes, const std::string& fileName);
std::vector<MetadataField> readVideoMetadata(const std::string& path, const std::string& fileName);

}
