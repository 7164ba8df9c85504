#pragma once

#include <QtGui/QImage>

#include <string>

namespace kivo {

// Writes uncompressed 24-bit BMP (bottom-up rows, padded to four bytes). BMP
// keeps no alpha: callers flatten transparent images first; alpha is ignored.
namespace BmpWriter {

std::string encode(const QImage& image, const std::string& fileName = "image");

}

}
