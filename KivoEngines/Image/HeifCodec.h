#pragma once

#include <QtCore/QSize>
#include <QtGui/QImage>

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// HEIC (HEVC) and AVIF (AV1) through libheif. Which of them this machine can
// encode depends on libheif's installed plugins; a missing encoder fails the
// write with ImageConversionError::encodeFailed.
namespace HeifCodec {

enum class Compression { hevc, av1 };

bool canEncode(Compression compression);
bool canDecode(Compression compression);

// `quality` 0...1, handed to the encoder as a percentage. A non-empty `exif`
// (a TIFF-structured EXIF block) is stored as the primary image's Exif item,
// a non-empty `xmp` packet as its XMP item.
std::string encode(const QImage& image, Compression compression, double quality, const std::string& fileName = "image",
    std::string_view exif = {}, std::string_view xmp = {});

// The primary image, with the file's rotation and mirroring applied.
QImage decode(std::string_view bytes, const std::string& fileName = "image");

std::optional<QSize> declaredSize(std::string_view bytes);
bool hasSignature(std::string_view bytes);

}

}
