/*
 * Picks a raster size for a PDF page, draws the page at it, and opens the document the pages come
 * from. render takes the displayed size, has pixelSize turn it into whole pixels, and derives the
 * drawing resolution from that result.
 */
#include "KivoEngines/TextRecognition/OCRPDFRenderer.h"

#include "KivoEngines/TextRecognition/OCROptions.h"
#include "KivoEngines/PDF/PdfPageRenderer.h"

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

[[noreturn]] void ocrPdfInvalidPage()
{
    throw OCRError(OCRError::Case::invalidPage);
}

}

OCRPDFRenderer::PixelSize OCRPDFRenderer::pixelSize(int rotation, double w, double h)
{
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0))
        ocrPdfInvalidPage();
    // The remainder keeps the sign of the rotation: 270 gives 90 and -270 gives -90, so both are
    // tested.
    const int turned = rotation % 180;
    const bool onItsSide = turned == 90 || turned == -90;
    const double width = onItsSide ? h : w;
    const double height = onItsSide ? w : h;
    const double ratio = width / height;
    if (!std::isfinite(ratio) || !(ratio > 0))
        ocrPdfInvalidPage();
    // Dividing twice avoids the product width * height, which could overflow. A page of 595 x 842
    // points would allow about 4.89, so fullScale wins; 2000 x 3000 points gives sqrt(2), about
    // 1.414.
    const double scale = std::min(std::sqrt((double(maxPixelCount) / width) / height), fullScale);
    if (!std::isfinite(scale) || !(scale > 0))
        ocrPdfInvalidPage();
    const double cap = double(maxPixelCount);
    // The cap comes before the cast, because converting a double too large for the integer type is
    // undefined.
    const std::int64_t pixelsWide = std::clamp<std::int64_t>(std::int64_t(std::min(std::floor(width * scale), cap)), 1, maxPixelCount);
    const std::int64_t tall = std::int64_t(std::min(std::floor(height * scale), cap));
    // Raising a very thin page to 1 pixel wide can break the pixel limit, so the height is also
    // held to what the width leaves.
    const std::int64_t pixelsTall = std::max<std::int64_t>(1, std::min(maxPixelCount / pixelsWide, tall));
    return { int(pixelsWide), int(pixelsTall) };
}

QImage OCRPDFRenderer::render(const Poppler::Page& page)
{
    // The displayed size is already turned by the page's rotation, so it is
    // measured here as a page standing upright.
    const std::optional<QSizeF> shown = PdfPageRenderer::displayedSize(page);
    if (!shown)
        ocrPdfInvalidPage();
    const PixelSize size = pixelSize(0, shown->width(), shown->height());
    // The uniform scale at which the page meets the raster's edges in the
    // more restrictive dimension.
    const double scale = std::min(size.width / shown->width(), size.height / shown->height());
    // The scale is in pixels per point and a point is 1/72 inch, so 72 times it is dots per inch.
    const QImage raster = PdfPageRenderer::render(page, scale * 72.0, QSize(size.width, size.height));
    if (raster.isNull())
        ocrPdfInvalidPage();
    return raster;
}

std::unique_ptr<Poppler::Document> openPdfForRecognition(const QByteArray& bytes)
{
    PdfPageRenderer::quietReader();
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    if (!document)
        throw OCRError(OCRError::Case::unreadablePDF);
    // Poppler also returns a document when a password is needed, so the null check above does not
    // catch this.
    if (document->isLocked())
        throw OCRError(OCRError::Case::lockedPDF);
    PdfPageRenderer::prepare(*document);
    return document;
}

}
