#pragma once

#include <QtCore/QSize>
#include <QtGui/QImage>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// PNG through libpng. Decoding refuses any image outside ImagePixelBudget
// before allocating its raster; failures throw ImageConversionError naming
// `fileName` (the last path component of the file concerned).
namespace PngCodec {

// Encodes an image of any QImage format: RGBA when it has an alpha channel,
// RGB otherwise, 8 bits per channel, with its ICC profile and resolution.
std::string encode(const QImage& image, const std::string& fileName = "image");

// Decodes to Format_RGBA8888 (alpha kept) or Format_RGB888 (opaque files).
QImage decode(std::string_view bytes, const std::string& fileName = "image");
QImage decodeFile(const std::filesystem::path& path);

// The pixel size the header declares, without decoding; nullopt for bytes
// that do not start a valid PNG.
std::optional<QSize> declaredSize(std::string_view bytes);

bool hasSignature(std::string_view bytes);

// The bytes of the file's eXIf chunk, found by walking the chunk list.
std::optional<std::string> exifBlock(std::string_view bytes);

}

}
