#include "KivoEngines/Image/OpaquePixels.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>

namespace kivo {
namespace {

// One translucent pixel anywhere, in any 32-bit layout, makes the image not opaque;
// odd sizes check the ends of rows that a vectorised scan handles apart.
TEST(OpaquePixels, OneTranslucentPixelAnywhereIsFound)
{
    const QImage::Format formats[] = { QImage::Format_RGBA8888, QImage::Format_RGBA8888_Premultiplied,
        QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied };
    const QPoint places[] = { { 0, 0 }, { 36, 0 }, { 0, 20 }, { 36, 20 }, { 17, 9 } };
    for (QImage::Format format : formats) {
        QImage image(37, 21, format);
        image.fill(QColor(10, 20, 30));
        EXPECT_TRUE(everyPixelOpaque(image)) << format;
        for (QPoint place : places) {
            QImage marked = image.copy();
            marked.setPixelColor(place, QColor(10, 20, 30, 254));
            EXPECT_FALSE(everyPixelOpaque(marked)) << format << " at " << place.x() << "," << place.y();
        }
    }
    // Layouts without alpha are never called opaque by this test: the caller decides.
    QImage rgb(4, 4, QImage::Format_RGB888);
    rgb.fill(Qt::white);
    EXPECT_FALSE(everyPixelOpaque(rgb));
}

}
}
