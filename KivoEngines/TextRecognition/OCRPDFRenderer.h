#pragma once

#include <QtCore/QByteArray>
#include <QtGui/QImage>

#include <cstdint>
#include <memory>

namespace Poppler {
class Document;
class Page;
}

namespace kivo {

// PDF pages as rasters for text recognition: 200 dots per inch, or the
// largest uniform scale under which the raster holds at most 12,000,000
// pixels, on white.
namespace OCRPDFRenderer {

inline constexpr double dotsPerInch = 200.0;
inline constexpr double fullScale = 200.0 / 72.0;
inline constexpr std::int64_t maxPixelCount = 12000000;

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The raster size of a page of `boxWidth` x `boxHeight` points turned by
// `rotation` degrees (90 and -90, modulo 180, stand it on its side). Throws
// OCRError::invalidPage for a side that is not a positive finite number or a
// ratio or scale that overflows.
PixelSize pixelSize(int rotation, double boxWidth, double boxHeight);

// The page as the shared page renderer draws it (the part of it a viewer
// shows, turned by its own rotation, annotations included, on white), at
// the size pixelSize gives for it. Throws OCRError::invalidPage.
QImage render(const Poppler::Page& page);

}

// A PDF opened for its pages from bytes read by the bounded reader. Throws
// OCRError::unreadablePDF or OCRError::lockedPDF (a password is needed; none
// is tried; a PDF with only an owner password opens).
std::unique_ptr<Poppler::Document> openPdfForRecognition(const QByteArray& bytes);

}
