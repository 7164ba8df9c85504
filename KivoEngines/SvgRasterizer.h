#pragma once

#include <QtGui/QImage>

#include <filesystem>

namespace kivo {

// Draws an SVG file into a bitmap through librsvg. Small drawings are enlarged
// until the longer side is 1024 pixels; larger ones keep their size. At most
// 100 million pixels (and no side above what cairo can hold, 32767).
// Throws ImageConversionError: unreadable for a file librsvg cannot load or
// without a finite, positive size; encodeFailed for a raster too large.
QImage rasterizeSVG(const std::filesystem::path& url);

}
