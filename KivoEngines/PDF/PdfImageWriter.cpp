/*
 * Wraps an image in a single PDF page by painting it through Qt's PDF writer into memory. Page
 * size, resolution and target rectangle all use the image's pixel dimensions, so they must change
 * together. Each failing step throws encodeFailed with the given name.
 */
#include "KivoEngines/PDF/PdfImageWriter.h"

#include "KivoEngines/Image/ImageConversionError.h"
#include "KivoEngines/Image/ImagePixelBudget.h"

#include <QtCore/QBuffer>
#include <QtGui/QPageLayout>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

namespace kivo {

namespace PdfImageWriter {

std::string encode(const QImage& image, const std::string& fileName, std::string_view xmp)
{
    if (image.isNull() || !ImagePixelBudget::allows(image.width(), image.height()))
        throw ImageConversionError::encodeFailed(fileName);
    // Declared outside the block so that it outlives the writer and buffer, which are gone before
    // the bytes are read.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Kivo Vesk"));
        // At 72 dpi one device unit is one point, so an 800 x 600 image exactly covers its 800 x
        // 600 point page.
        writer.setResolution(72);
        if (!xmp.empty())
            writer.setDocumentXmpMetadata(QByteArray(xmp.data(), qsizetype(xmp.size())));
        // ExactMatch keeps Qt from swapping in a standard paper size that is merely close.
        QPageLayout layout(QPageSize(QSizeF(image.width(), image.height()), QPageSize::Point, QString(), QPageSize::ExactMatch),
            QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
        layout.setMode(QPageLayout::FullPageMode);
        if (!writer.setPageLayout(layout))
            throw ImageConversionError::encodeFailed(fileName);
        QPainter painter;
        if (!painter.begin(&writer))
            throw ImageConversionError::encodeFailed(fileName);
        // Pixels reach us opaque; a format that could carry alpha would still
        // make Qt write a soft mask.
        QImage page = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGBX8888) : image;
        painter.drawImage(QRectF(0, 0, page.width(), page.height()), page);
        if (!painter.end())
            throw ImageConversionError::encodeFailed(fileName);
    }
    if (bytes.isEmpty())
        throw ImageConversionError::encodeFailed(fileName);
    return bytes.toStdString();
}

}

}
