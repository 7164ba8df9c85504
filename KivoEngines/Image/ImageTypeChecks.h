#pragma once

#include "KivoCore/FileItem.h"
#include "KivoEngines/Image/ImageFormat.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kivo {

// Which files the image engines accept, from what our decoders read and our
// encoders write. File types are MIME types here (the desktop's catalogue of
// extensions); writable formats are named by their type identifiers.
namespace ImageTypeChecks {

// The MIME types our readers decode, computed once.
const std::vector<std::string>& readableImageTypes();
// The type identifiers (ImageFileType::identifier) our writers encode, computed once.
const std::set<std::string>& writableTypeIdentifiers();

// An image item, not known to be empty, whose extension names a type we read
// (SVG included: the reader rasterises it).
bool isReadableImage(const FileItem& item);

// A ".gif" (any case) file holding more than one image.
bool isAnimatedGIF(const std::filesystem::path& url);

// Readable, not an animated GIF, and writable in its own format (PNG for PDF
// and for extensions that name no format; WebP always).
bool isRewritableImage(const FileItem& item, const std::set<std::string>& writableIdentifiers);

// The format of the extension; PDF and unknown extensions give PNG.
ImageFormat outputFormat(const std::filesystem::path& url);

}

}
