/*
 * Draws one framed document holding many annotations at scales 1 and 2, hands each picture to
 * keepSample, and checks its size and that the redaction hides the print beneath it. The print is
 * painted into the capture itself, so only the mosaic can cover it.
 */
#include "KivoVesk/VeskRenderer.h"

#include "RenderTestSupport.h"

#include <QtGui/QPainter>

#include <gtest/gtest.h>

namespace kivo {
namespace {

using namespace test;

// One document with every kind of annotation, a crop-free canvas and the standard
// frame: the picture a window capture gets when the user marks it up fully.
VeskDocument everyKind()
{
    // A gradient with some fine print in the corner that the redaction hides.
    QImage capture = gradientImage(480, 300);
    {
        // The inner block ends the painter before the capture is handed to the document.
        QPainter painter(&capture);
        painter.setPen(QColor(20, 20, 40));
        // Baselines run from y 185 to 260, within the redaction's 170 to 270.
        for (int row = 0; row < 6; ++row)
            painter.drawText(QPointF(305, 185 + 15 * row), QStringLiteral("account 4711-0815-%1").arg(row * 37));
    }
    VeskDocument document = documentWith(capture);
    document.frame = FrameStyle::standard;
    const VeskColor blue { 0.1, 0.45, 0.95, 1 };
    const VeskColor yellow { 1, 0.85, 0.1, 1 };
    // Order matters for the counters, which are numbered as listed: the one at (250, 200) shows 1,
    // the blue one 2. The last pen has a single point and draws a dot.
    document.annotations = {
        annotation(AnnotationKind::redact(VeskRect(300, 170, 150, 100)), style(VeskColor::black, 5, 18, true, 12)),
        annotation(AnnotationKind::arrow({ 40, 260 }, { 200, 120 })),
        annotation(AnnotationKind::line({ 30, 30 }, { 170, 60 }), style(blue, 3)),
        annotation(AnnotationKind::shape(ShapeVariant::rect, VeskRect(220, 20, 120, 70))),
        annotation(AnnotationKind::shape(ShapeVariant::filledRect, VeskRect(360, 20, 90, 40)), style(yellow)),
        annotation(AnnotationKind::shape(ShapeVariant::ellipse, VeskRect(360, 80, 90, 60)), style(blue, 4)),
        annotation(AnnotationKind::text(TextContent { QStringLiteral("Hello Kivo, text wraps here \U0001F600"),
                       VeskRect(30, 120, 170, 40) }),
            style(VeskColor::defaultAnnotationColor, 5, 20)),
        annotation(AnnotationKind::emoji(QStringLiteral("\U0001F389"), VeskRect(230, 110, 50, 50))),
        annotation(AnnotationKind::counter({ 250, 200 }), style(VeskColor::defaultAnnotationColor, 5, 18)),
        annotation(AnnotationKind::counter({ 290, 240 }), style(blue, 5, 18)),
        annotation(AnnotationKind::pen({ { 60, 200 }, { 80, 215 }, { 100, 205 }, { 130, 230 }, { 150, 220 } }),
            style(yellow, 4)),
        annotation(AnnotationKind::pen({ { 170, 260 } }), style(blue, 10)),
    };
    return document;
}

TEST(VeskRendererSample, EveryKindRendersAtBothScales)
{
    const VeskDocument document = everyKind();
    for (double scale : { 1.0, 2.0 }) {
        const QImage image = VeskRenderer::render(document, scale);
        // The frame adds 28 points on each side, so 480 becomes 536, or 1072 pixels at scale 2. A
        // wrong size stops the test before the scan reads pixels.
        ASSERT_EQ(image.width(), int(std::ceil(scale * (480 + 56))));
        ASSERT_EQ(image.height(), int(std::ceil(scale * (300 + 56))));
        keepSample(image, scale == 1 ? "every-kind" : "every-kind@2x");
        // The fine print is gone under the mosaic: no dark pixel is left there.
        int dark = 0;
        // Scans the redaction less 2 points on each side, moved by the 28-point padding: rows 200
        // to 295 at scale 1, 400 to 591 at scale 2. The blue counter's disc reaches slightly into
        // this area, but its green of about 115 keeps it from counting as dark.
        for (int y = int(scale * (28 + 172)); y < int(scale * (28 + 268)); ++y)
            for (int x = int(scale * (28 + 302)); x < int(scale * (28 + 448)); ++x)
                if (image.pixelColor(x, y).red() < 60 && image.pixelColor(x, y).green() < 60)
                    ++dark;
        EXPECT_EQ(dark, 0);
    }
}

}
}
