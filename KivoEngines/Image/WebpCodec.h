#pragma once

#include <QtCore/QSize>
#include <QtGui/QImage>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// WebP through libwebp: lossy writing from a premultiplied RGBA buffer, and
// reading of still and animated files (the first frame of an animation).
namespace WebpCodec {

// The largest side the WebP format can hold; larger images fail to encode.
inline constexpr int maxSide = 16383;

// Draws the image into an sRGB premultiplied RGBA buffer, undoes the
// premultiplication, encodes lossy WebP at `qualityFactor` (0...100) and
// writes it to `url` through a staging file. Encoder failures throw
// ImageConversionError::encodeFailed; file-system errors pass through.
void writeWebP(const QImage& image, const std::filesystem::path& url, const std::string& fileName, float qualityFactor);

// The bytes writeWebP would write.
std::string encode(const QImage& image, const std::string& fileName, float qualityFactor);

// Undoes premultiplied alpha in an R, G, B, A buffer, rounding to nearest;
// pixels with alpha 0 or 255 keep their bytes.
void unpremultiplyInPlace(unsigned char* pixels, std::size_t byteCount);

QImage decode(std::string_view bytes, const std::string& fileName = "image");

// The file's EXIF block (the bytes of its "EXIF" chunk), when it has one.
std::optional<std::string> exifBlock(std::string_view bytes);

std::optional<QSize> declaredSize(std::string_view bytes);
bool hasSignature(std::string_view bytes);

}

}
