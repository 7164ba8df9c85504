#pragma once

#include <QtGui/QImage>

#include <string>

namespace kivo {

// A one-page PDF holding the image, one point per pixel. PDF keeps no alpha:
// callers flatten transparent images first.
namespace PdfImageWriter {

std::string encode(const QImage& image, const std::string& fileName = "image");

}

}
