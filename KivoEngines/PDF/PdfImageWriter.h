#pragma once

#include <QtGui/QImage>

#include <string>
#include <string_view>

namespace kivo {

// A one-page PDF holding the image, one point per pixel. PDF keeps no alpha:
// callers flatten transparent images first. A non-empty `xmp` packet becomes
// the document's metadata stream in place of the one the writer makes.
namespace PdfImageWriter {

std::string encode(const QImage& image, const std::string& fileName = "image", std::string_view xmp = {});

}

}
