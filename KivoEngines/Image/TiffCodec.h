#pragma once

#include <QtCore/QSize>
#include <QtGui/QImage>

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// TIFF through libtiff, entirely in memory. Writing keeps alpha (unassociated)
// and compresses with Deflate (see setTiffRgbLayout); reading takes the first page through libtiff's RGBA
// interface with the file's orientation applied.
namespace TiffCodec {

std::string encode(const QImage& image, const std::string& fileName = "image");
QImage decode(std::string_view bytes, const std::string& fileName = "image");

std::optional<QSize> declaredSize(std::string_view bytes);
bool hasSignature(std::string_view bytes);

}

}
