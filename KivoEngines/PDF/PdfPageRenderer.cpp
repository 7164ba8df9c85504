#include "KivoEngines/PDF/PdfPageRenderer.h"

#include <QtGui/QPainter>

#include <poppler-qt6.h>

#include <cmath>
#include <utility>

namespace kivo::PdfPageRenderer {

void quietReader()
{
    static const bool quiet = [] {
        Poppler::setDebugErrorFunction([](const QString&, const QVariant&) { }, QVariant());
        return true;
    }();
    (void)quiet;
}

void prepare(Poppler::Document& document)
{
    document.setPaperColor(Qt::white);
    document.setRenderHint(Poppler::Document::Antialiasing);
    document.setRenderHint(Poppler::Document::TextAntialiasing);
}

std::optional<QSizeF> displayedSize(const Poppler::Page& page)
{
    // The reader already clips the crop box to the media box and swaps the
    // sides of a page turned sideways.
    const QSizeF size = page.pageSizeF();
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    return size;
}

QImage render(const Poppler::Page& page, double dotsPerInch, QSize pixels)
{
    if (pixels.isEmpty() || !std::isfinite(dotsPerInch) || dotsPerInch <= 0)
        return {};
    QImage drawn = page.renderToImage(dotsPerInch, dotsPerInch, 0, 0, pixels.width(), pixels.height());
    if (drawn.isNull())
        return {};
    QImage opaque;
    if (drawn.size() == pixels && !drawn.hasAlphaChannel()) {
        // Drawn on the white paper already: no second pass over the pixels.
        // The drawing is handed on, not shared: setting the resolution of a
        // shared image would copy every pixel.
        opaque = drawn.format() == QImage::Format_RGB32 ? std::move(drawn) : drawn.convertToFormat(QImage::Format_RGB32);
    } else {
        opaque = QImage(pixels, QImage::Format_RGB32);
        if (opaque.isNull())
            return {};
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, drawn);
    }
    const int dotsPerMeter = int(std::lround(dotsPerInch / 0.0254));
    opaque.setDotsPerMeterX(dotsPerMeter);
    opaque.setDotsPerMeterY(dotsPerMeter);
    return opaque;
}

}
