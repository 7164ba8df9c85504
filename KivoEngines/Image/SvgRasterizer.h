#pragma once

#include <QtGui/QImage>

#include <filesystem>
#include <string_view>

namespace kivo {

// Draws an SVG file's bytes into a bitmap through librsvg; `url` names the file
// so that relative references resolve. Small drawings are enlarged until the
// longer side is 1024 pixels; larger ones keep their size. At most 100 million
// pixels and 65,536 per side, like every image we allocate; sides above what
// cairo can hold at once (32,767) are drawn in tiles.
// Throws ImageConversionError: unreadable for a file librsvg cannot load or
// without a finite, positive size; encodeFailed for a raster too large.
QImage rasterizeSVG(std::string_view bytes, const std::filesystem::path& url);

}
