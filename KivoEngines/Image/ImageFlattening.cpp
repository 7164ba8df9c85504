/*
 * Paints a picture onto an opaque white canvas of the same pixel size; a null input, a failed
 * allocation and a painter that cannot start all end in the same encode error.
 */
#include "KivoEngines/Image/ImageFlattening.h"

#include "KivoEngines/Image/ImageConversionError.h"

#include <QtGui/QColorSpace>
#include <QtGui/QPainter>

namespace kivo {

QImage flattenOnWhite(const QImage& image, const std::string& fileName)
{
    if (image.isNull())
        throw ImageConversionError::encodeFailed(fileName);
    QImage flat(image.size(), QImage::Format_RGBX8888);
    if (flat.isNull())
        throw ImageConversionError::encodeFailed(fileName);
    // A new QImage does not take over the source's colour space or resolution, so both are copied.
    flat.setColorSpace(image.colorSpace());
    flat.setDotsPerMeterX(image.dotsPerMeterX());
    flat.setDotsPerMeterY(image.dotsPerMeterY());
    // The new buffer is uninitialised, so the fill has to come before the painting.
    flat.fill(Qt::white);
    QPainter painter;
    if (!painter.begin(&flat))
        throw ImageConversionError::encodeFailed(fileName);
    painter.drawImage(QRect(0, 0, image.width(), image.height()), image);
    painter.end();
    return flat;
}

}
