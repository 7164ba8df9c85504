#pragma once

#include <QtGui/QImage>

namespace kivo {

// Whether an image in one of the 32-bit alpha formats (alpha as the fourth
// byte in memory: RGBA8888 and, on little-endian machines, ARGB32, premultiplied
// or not) has only opaque pixels. Any other format gives false, so callers
// fall back to their general path. Lets encoders skip a full-size copy for
// the common case of an opaque capture in a format that could carry alpha.
bool everyPixelOpaque(const QImage& image);

}
