/*
 * Lays a text document out as pages and paints them to a PDF or to a single PNG. Both paths share
 * one layout measured in points, and documentPageDraw paints one page-high slice of it; only the
 * painter's scale differs. The layout has to be complete before the page count is read, and the
 * count drives the PDF loop.
 */
#include "KivoEngines/Document/DocumentPageOutput.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/Document/DocumentConversionError.h"
#include "KivoEngines/Image/PngCodec.h"
#include "Platform/MainThread.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QFontDatabase>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtGui/QTextDocument>

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace kivo {

namespace {

using Geometry = DocumentPageGeometry;

// Draws page `index` of a laid-out document with the painter at page scale.
void documentPageDraw(QTextDocument& document, QPainter& painter, int index)
{
    painter.save();
    painter.fillRect(QRectF(0, 0, Geometry::pageWidth, Geometry::pageHeight), Qt::white);
    painter.translate(Geometry::margin, Geometry::margin - index * Geometry::textHeight);
    const QRectF page(0, index * Geometry::textHeight, Geometry::textWidth, Geometry::textHeight);
    // Without the clip, lines of the neighbouring pages would show in the top and bottom margins.
    painter.setClipRect(page);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = page;
    // Text without a colour of its own takes the palette's, which under a dark desktop theme could
    // be light on the white page.
    context.palette.setColor(QPalette::Text, Qt::black);
    document.documentLayout()->draw(&painter, context);
    painter.restore();
}

}

void renderPages(QTextDocument& document, const std::filesystem::path& output, DocumentFormat format)
{
    if (MainThread::isCurrent())
        throw std::logic_error("Document pages are laid out off the main thread.");
    const std::string name = output.filename().string();

    // Layout in points: a device of 72 dots per inch, so one unit is one point
    // whether the pages go to a PDF or to pixels.
    QImage layoutDevice(1, 1, QImage::Format_RGB32);
    // 72 / 0.0254 is 2834.6, rounded to 2835 dots per metre.
    const int pointsPerMeter = int(std::lround(72 / 0.0254));
    layoutDevice.setDotsPerMeterX(pointsPerMeter);
    layoutDevice.setDotsPerMeterY(pointsPerMeter);
    QFont bodyFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    bodyFont.setPointSizeF(12);
    document.setDefaultFont(bodyFont);
    // The page margin comes from the translation in documentPageDraw; a document margin would be
    // added to it and narrow the text.
    document.setDocumentMargin(0);
    document.documentLayout()->setPaintDevice(&layoutDevice);
    document.setPageSize(QSizeF(Geometry::textWidth, Geometry::textHeight));
    // At least one page is written, even for an empty document.
    const int pages = std::max(1, document.pageCount());

    if (format == DocumentFormat::pdf) {
        QPdfWriter writer(QString::fromStdString(output.string()));
        writer.setPageSize(QPageSize(QSizeF(Geometry::pageWidth, Geometry::pageHeight), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // At 72 dots per inch a painter unit is a point, matching the layout.
        writer.setResolution(72);
        QPainter painter;
        if (!painter.begin(&writer))
            throw DocumentConversionError::encodeFailed(name);
        for (int index = 0; index < pages; ++index) {
            CurrentTask::checkCancellation();
            // The writer already stands on its first page once the painter has begun, so a new
            // page is asked for only from the second on.
            if (index > 0 && !writer.newPage())
                throw DocumentConversionError::encodeFailed(name);
            documentPageDraw(document, painter, index);
        }
        // The PDF is completed here, so a failure at this step still counts as a failed encode.
        if (!painter.end())
            throw DocumentConversionError::encodeFailed(name);
        return;
    }

    CurrentTask::checkCancellation();
    QImage image(int(Geometry::pageWidth) * Geometry::pngScale, int(Geometry::pageHeight) * Geometry::pngScale,
        QImage::Format_ARGB32_Premultiplied);
    // An image whose memory could not be allocated is null.
    if (image.isNull())
        throw DocumentConversionError::encodeFailed(name);
    // 144 / 0.0254 is 5669.3, rounded to 5669, so viewers that heed the density show the image at
    // A4 size.
    const int pixelsPerMeter = int(std::lround(72.0 * Geometry::pngScale / 0.0254));
    image.setDotsPerMeterX(pixelsPerMeter);
    image.setDotsPerMeterY(pixelsPerMeter);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is encoded.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Drawing stays in points; the scale turns 595 x 842 into 1190 x 1684 pixels.
        painter.scale(Geometry::pngScale, Geometry::pngScale);
        documentPageDraw(document, painter, 0);
    }
    try {
        const std::string bytes = PngCodec::encode(image, name);
        std::ofstream out(output, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // Closing flushes the buffer, so a full disk shows in the stream's state before it is
        // tested.
        out.close();
        if (!out)
            throw std::runtime_error("write failed");
    } catch (const std::exception&) {
        throw DocumentConversionError::encodeFailed(name);
    }
}

}
