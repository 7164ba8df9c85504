#pragma once

#include <QtCore/QSize>
#include <QtGui/QImage>

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// JPEG through the TurboJPEG API. Failures throw ImageConversionError naming
// `fileName`; files declaring more than ImagePixelBudget are never decoded.
namespace JpegCodec {

// `quality` 0...1 maps to libjpeg's 1...100. The image must be opaque (the
// caller flattens transparency first); any alpha present is ignored.
std::string encode(const QImage& image, double quality, const std::string& fileName = "image");

// Decodes at full size, or, with `minimumLongerSide`, at the smallest of the
// decoder's built-in scales (1/8 steps) whose longer side still reaches it, so
// that a large photo read for a small size is never decoded whole.
QImage decode(std::string_view bytes, const std::string& fileName = "image",
    std::optional<int> minimumLongerSide = std::nullopt);

std::optional<QSize> declaredSize(std::string_view bytes);
bool hasSignature(std::string_view bytes);

}

}
