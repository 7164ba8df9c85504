/*
 * Draws page one as a thumbnail by choosing the resolution at which its longer side fills the
 * requested square. Every failure, including a thrown loading error, ends as an empty result, so
 * callers need no error handling.
 */
#include "KivoEngines/PDF/PdfFirstPagePicture.h"

#include "KivoEngines/PDF/PDFDocumentLoading.h"
#include "KivoEngines/PDF/PdfPageRenderer.h"

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>

namespace kivo {

std::optional<QImage> pdfFirstPagePicture(const std::filesystem::path& file, int pixelSize)
{
    if (pixelSize <= 0)
        return std::nullopt;
    try {
        const LoadedPDF loaded = loadPDFDocument(file);
        const std::unique_ptr<Poppler::Page> page = loaded.document->page(0);
        if (!page)
            return std::nullopt;
        const std::optional<QSizeF> points = PdfPageRenderer::displayedSize(*page);
        if (!points)
            return std::nullopt;
        // For 595 x 842 points and 256 pixels this gives about 21.9 dpi, hence 181 x 256 pixels.
        const double dotsPerInch = 72.0 * pixelSize / std::max(points->width(), points->height());
        // A very narrow page could round to 0 pixels, a size render refuses, so each side is at
        // least 1.
        const QSize pixels(std::max(1, int(std::lround(points->width() * dotsPerInch / 72))),
            std::max(1, int(std::lround(points->height() * dotsPerInch / 72))));
        QImage picture = PdfPageRenderer::render(*page, dotsPerInch, pixels);
        if (picture.isNull())
            return std::nullopt;
        return picture;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}
