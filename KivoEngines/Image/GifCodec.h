#pragma once

#include <QtCore/QSize>
#include <QtGui/QImage>

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// GIF through giflib. Writing quantises to 255 colours and keeps one-bit
// transparency (alpha below 128 becomes the transparent index); reading gives
// the first frame on the logical screen, or the frame alone when the screen is
// large and far larger than it (all else would be transparent). The frame's
// data is read in full before any canvas is made.
namespace GifCodec {

std::string encode(const QImage& image, const std::string& fileName = "image");
QImage decode(std::string_view bytes, const std::string& fileName = "image");

// How many images the file holds, counted without decoding any; nullopt for
// bytes giflib cannot parse.
std::optional<int> frameCount(std::string_view bytes);

std::optional<QSize> declaredSize(std::string_view bytes);
bool hasSignature(std::string_view bytes);

}

}
