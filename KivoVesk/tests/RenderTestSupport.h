/*
 * Builds the inputs of the rendering tests (styles, annotations, pictures and documents) and
 * compares the pixels that come out. A typical test wraps kinds in annotations, puts them over a
 * picture with documentWith, renders, then reads single pixels and checks them within a tolerance.
 * The functions are inline so that several test files can include them.
 */
#pragma once

#include "KivoVesk/Annotation.h"
#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskStyle.h"

#include <QtCore/QUuid>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace kivo::test {

// Redaction tests work out their block sizes from the default strength of 12, so another default
// would break their expected numbers.
inline VeskStyle style(VeskColor color = VeskColor::defaultAnnotationColor, double lineWidth = 5, double fontSize = 18,
    bool textOutline = true, double strength = 12)
{
    return VeskStyle(color, lineWidth, fontSize, textOutline, strength);
}

inline Annotation annotation(AnnotationKind kind, VeskStyle look = style())
{
    return Annotation { QUuid::createUuid(), std::move(kind), look };
}

inline QImage solidImage(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(color);
    return image;
}

// Every pixel's red and green say where it is; blue is fixed: a picture in which
// any misplaced or scaled layer shows.
inline QImage gradientImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        // Dividing by width - 1 makes the last column reach 255; the max keeps a picture one pixel
        // wide or high from dividing by zero.
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor(x * 255 / std::max(width - 1, 1), y * 255 / std::max(height - 1, 1), 90));
    }
    return image;
}

inline VeskDocument documentWith(const QImage& image, std::vector<Annotation> annotations = {})
{
    VeskDocument document(image, 1);
    document.annotations = std::move(annotations);
    return document;
}

// Straight (not premultiplied) colour of a rendered pixel.
inline QColor pixel(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y).toRgb();
}

inline ::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 3)
{
    const int dr = std::abs(actual.red() - expected.red());
    const int dg = std::abs(actual.green() - expected.green());
    const int db = std::abs(actual.blue() - expected.blue());
    const int da = std::abs(actual.alpha() - expected.alpha());
    // The tolerance is inclusive and applies to each channel alone: at 3, all four may be off by
    // 3, but one off by 4 fails.
    if (dr <= tolerance && dg <= tolerance && db <= tolerance && da <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "rgba(" << actual.red() << ", " << actual.green() << ", " << actual.blue()
                                         << ", " << actual.alpha() << ") is not within " << tolerance << " of rgba("
                                         << expected.red() << ", " << expected.green() << ", " << expected.blue()
                                         << ", " << expected.alpha() << ")";
}

// Writes the image where KIVO_RENDER_SAMPLES names a folder, to look at by eye.
inline void keepSample(const QImage& image, const std::string& name)
{
    // Without the variable nothing is written. The folder must already exist, since QImage::save
    // creates none.
    if (const char* folder = std::getenv("KIVO_RENDER_SAMPLES"))
        image.save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

}
