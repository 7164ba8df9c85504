/*
 * Opens PDF bytes with Poppler and draws single pages as RGB rasters of bounded size for text
 * recognition. openPdfForRecognition returns an unlocked document or throws an OCRError. For a
 * page, render measures the media box, lets pixelSize choose the raster's dimensions and fits
 * Poppler's drawing onto a white ground. Both swap width and height for a page lying on its side,
 * and they must keep agreeing on that, or the drawing would be fitted to the wrong shape.
 */
#include "KivoEngines/OCRPDFRenderer.h"

#include "KivoEngines/OCROptions.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kivo {

namespace {

[[noreturn]] void ocrPdfInvalidPage()
{
    throw OCRError(OCRError::Case::invalidPage);
}

int ocrPdfRotationDegrees(const poppler::page& page)
{
    switch (page.orientation()) {
    case poppler::page::landscape: return 90;
    case poppler::page::upside_down: return 180;
    case poppler::page::seascape: return 270;
    default: return 0;
    }
}

// Poppler's error function is shared by the whole process, so it is set just once, even when
// several threads open documents together.
void ocrPdfQuietPoppler()
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { poppler::set_debug_error_function([](const std::string&, void*) { }, nullptr); });
}

}

OCRPDFRenderer::PixelSize OCRPDFRenderer::pixelSize(int rotation, double w, double h)
{
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0))
        ocrPdfInvalidPage();
    // The remainder keeps its sign in C++: 270 gives 90 and -90 stays -90, and both mean that the
    // sides swap.
    const int turned = rotation % 180;
    const bool onItsSide = turned == 90 || turned == -90;
    const double width = onItsSide ? h : w;
    const double height = onItsSide ? w : h;
    const double ratio = width / height;
    if (!std::isfinite(ratio) || !(ratio > 0))
        ocrPdfInvalidPage();
    // The scale at which the page's area fills the pixel limit, but no more than fullScale. With a
    // limit of 1,000,000, a page of 1000 by 4000 gives sqrt(0.25) = 0.5, so 500 by 2000 if
    // fullScale allows it. Dividing twice avoids a product of the sides that could overflow.
    const double scale = std::min(std::sqrt((double(maxPixelCount) / width) / height), fullScale);
    if (!std::isfinite(scale) || !(scale > 0))
        ocrPdfInvalidPage();
    const double cap = double(maxPixelCount);
    // The cap is applied while the value is still a double, so the cast stays in range; a very
    // thin page still gets one pixel.
    const std::int64_t pixelsWide = std::clamp<std::int64_t>(std::int64_t(std::min(std::floor(width * scale), cap)), 1, maxPixelCount);
    const std::int64_t tall = std::int64_t(std::min(std::floor(height * scale), cap));
    // Raising a tiny width to 1 could push the area over the limit, so the height is held to what
    // the chosen width leaves.
    const std::int64_t pixelsTall = std::max<std::int64_t>(1, std::min(maxPixelCount / pixelsWide, tall));
    return { int(pixelsWide), int(pixelsTall) };
}

QImage OCRPDFRenderer::render(const poppler::page& page)
{
    const poppler::rectf box = page.page_rect(poppler::media_box);
    const PixelSize size = pixelSize(ocrPdfRotationDegrees(page), box.width(), box.height());
    QImage raster(size.width, size.height, QImage::Format_RGB888);
    if (raster.isNull())
        ocrPdfInvalidPage();
    raster.fill(Qt::white);

    // Poppler draws the page turned by its own rotation at a resolution that
    // makes the page as large as the raster allows; the drawing is then
    // fitted, centred, into the raster's exact size.
    const bool onItsSide = ocrPdfRotationDegrees(page) % 180 == 90;
    const double pageWide = onItsSide ? box.height() : box.width();
    const double pageTall = onItsSide ? box.width() : box.height();
    // Pixels per point, so 72 times it is the resolution in dots per inch: 612 points across 1224
    // pixels give 2, hence 144.
    const double scale = std::min(size.width / pageWide, size.height / pageTall);
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    poppler::image drawn = renderer.render_page(&page, scale * 72.0, scale * 72.0);
    if (!drawn.is_valid())
        ocrPdfInvalidPage();
    // Wraps Poppler's buffer without copying it, so `drawn` must outlive the painting.
    QImage picture(reinterpret_cast<const uchar*>(drawn.const_data()), drawn.width(), drawn.height(), drawn.bytes_per_row(), QImage::Format_ARGB32);
    const QSizeF fitted = QSizeF(picture.size()).scaled(QSizeF(size.width, size.height), Qt::KeepAspectRatio);
    QPainter painter(&raster);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF((size.width - fitted.width()) / 2, (size.height - fitted.height()) / 2), fitted), picture);
    painter.end();
    return raster;
}

std::unique_ptr<poppler::document> openPdfForRecognition(const std::string& bytes)
{
    ocrPdfQuietPoppler();
    // Poppler takes the length as an int; larger input is refused before the cast could cut it.
    if (bytes.size() > std::size_t(std::numeric_limits<int>::max()))
        throw OCRError(OCRError::Case::unreadablePDF);
    // Poppler reads from `bytes` without copying, so the caller must keep the string alive and
    // unchanged while the document is in use.
    std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(bytes.data(), int(bytes.size())));
    if (!document)
        throw OCRError(OCRError::Case::unreadablePDF);
    // A document that needs a password still loads, so it has to be told apart here.
    if (document->is_locked())
        throw OCRError(OCRError::Case::lockedPDF);
    return document;
}

}
