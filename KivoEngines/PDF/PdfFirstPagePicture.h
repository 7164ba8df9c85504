#pragma once

#include <QtGui/QImage>

#include <filesystem>
#include <optional>

namespace kivo {

// A PDF's first page as the user sees it (crop box, rotation, annotations),
// drawn to fit a square of `pixelSize` pixels: a file's small picture. None
// when the file is no PDF the engines open or the page cannot be drawn.
std::optional<QImage> pdfFirstPagePicture(const std::filesystem::path& file, int pixelSize);

}
