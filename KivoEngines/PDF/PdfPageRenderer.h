#pragma once

#include <QtCore/QSize>
#include <QtCore/QSizeF>
#include <QtGui/QImage>

#include <optional>

namespace Poppler {
class Document;
class Page;
}

namespace kivo {

// Draws one PDF page as the user sees it in a viewer: its crop box (within the
// media box), turned by the page's rotation, annotations included, on opaque
// white. Shared by every engine that needs a page's pixels.
namespace PdfPageRenderer {

// Mutes the reader's own messages about what it finds wrong in a file, once
// per process: a broken file is reported by the engines' errors instead.
void quietReader();

// Readies an opened document for drawing: white paper, smoothed shapes and text.
void prepare(Poppler::Document& document);

// The page's displayed size in points (crop box within media box, width and
// height swapped for a page turned by 90 or 270 degrees); none when the page
// has no usable size.
std::optional<QSizeF> displayedSize(const Poppler::Page& page);

// The page at `dotsPerInch`, cut or padded to exactly `pixels`, as an opaque
// RGB32 image whose resolution is set to `dotsPerInch`; a null image when the
// page could not be drawn.
QImage render(const Poppler::Page& page, double dotsPerInch, QSize pixels);

}

}
