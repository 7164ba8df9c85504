#pragma once

#include <QtGui/QImage>

#include <string>

namespace kivo {

// The image composited over opaque white, without alpha (R, G, B and a skipped
// byte). Throws ImageConversionError::encodeFailed naming `fileName`.
QImage flattenOnWhite(const QImage& image, const std::string& fileName);

}
