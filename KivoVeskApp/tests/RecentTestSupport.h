/*
 * Builds throwaway images, records and documents for tests; each record gets a fresh UUID, so two
 * made from the same arguments still differ by id.
 */
#pragma once

#include "KivoVeskApp/Recent/VeskRecentRecord.h"

#include "KivoVesk/VeskDocument.h"

#include <QtGui/QColor>
#include <QtGui/QImage>

#include <optional>
#include <string>

namespace kivo::test {

// An opaque image of one colour, with a marker pixel so that sizes and colours
// give different content.
inline QImage markedImage(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(color);
    // Needs a width and height of at least 1, and stands out only when the fill is another colour
    // than (1, 2, 3).
    image.setPixelColor(0, 0, QColor(1, 2, 3));
    return image;
}

inline VeskRecentRecord makeRecord(double date, std::optional<std::string> mode = std::string("area"),
    std::int64_t width = 40, std::int64_t height = 30)
{
    VeskRecentRecord record;
    record.id = QUuid::createUuid();
    record.date = date;
    record.mode = std::move(mode);
    record.pixelWidth = width;
    record.pixelHeight = height;
    return record;
}

inline VeskDocument documentOf(int width, int height, QColor color = Qt::red)
{
    return VeskDocument(markedImage(width, height, color), 1.0);
}

}
