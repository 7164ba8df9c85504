#pragma once

#include "KivoVesk/VeskDocument.h"

#include <QtGui/QImage>

#include <cstdint>
#include <optional>
#include <string>

namespace kivo {

struct VeskPixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const VeskPixelSize&) const = default;
};

// What the recent list needs of a document: its output scale and pixel size, a
// 100 x 100 pixel thumbnail with rounded corners, and a content hash that
// recognises the same picture again. Stateless; any thread.
namespace VeskRecentThumbnail {

inline constexpr int thumbnailPixels = 100;
inline constexpr std::int64_t maximumPixels = 100'000'000;

// Width times height within the pixel limit, checked by division so nothing overflows.
bool isValidPixelSize(std::int64_t width, std::int64_t height, std::int64_t limit = maximumPixels);

// 2 when a layer's bitmap holds at least 1.5 pixels per point of its frame, else 1.
double documentScale(const VeskDocument& document);

// The pixel size of the flattened output; nothing when the document cannot be
// shown or stored (no layers, a layer or the output beyond the pixel limit).
std::optional<VeskPixelSize> documentPixelSize(const VeskDocument& document);

// 100 x 100 sRGB premultiplied RGBA, aspect-filled and centred, transparent
// outside a rounded square of radius 16. Throws VeskRecentError invalidImage.
QImage renderThumbnail(const VeskDocument& document);

// The given thumbnail (any size, as it is) or a rendered one, as PNG bytes.
// Throws VeskRecentError invalidImage.
std::string thumbnailPNG(const VeskDocument& document, const std::optional<QImage>& thumbnail = std::nullopt);

// "v2:" and the lowercase SHA-256 of the width and height (big-endian 64-bit)
// followed by the sRGB premultiplied RGBA pixels, rows from the top. Nothing
// for an image outside the pixel limit or one that cannot be drawn.
std::optional<std::string> contentHash(const QImage& image);

}

}
