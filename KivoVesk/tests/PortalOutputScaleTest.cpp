/*
 * Checks the scale worked out for an output from its pixel size and its size in points, first as
 * plain numbers and then by cutting a screenshot with it. The scale matters because
 * `splitByOutputs` sizes each cut as points times scale.
 */
#include "KivoVesk/Capture/OutputScale.h"
#include "KivoVesk/Capture/PortalCaptureService.h"

#include <gtest/gtest.h>

#include <QtGui/QPainter>

namespace kivo {
namespace {

struct OutputScaleCase {
    const char* desktop;
    double qtRatio;
    QSize pixels;
    QSize logicalSize;
    double scale;
};

TEST(PortalOutputScaleTest, TakesTheOutputsOwnPixelsPerPoint)
{
    // The expected scale is the ratio of the widths, and Qt's ratio is the fallback when a size is
    // empty or the shapes differ. Rounded point sizes still count as the same shape: 2560 / 1463
    // is about 1.7498 and 1600 / 914 about 1.7505.
    const std::vector<OutputScaleCase> cases = {
        { "GNOME at 1.25: Qt rounds up to 2", 2, QSize(1280, 720), QSize(1024, 576), 1.25 },
        { "GNOME at 1.25 on 1920x1080", 2, QSize(1920, 1080), QSize(1536, 864), 1.25 },
        { "GNOME at its 1.5 (1280 / 848 points)", 2, QSize(1280, 720), QSize(848, 477), 1280.0 / 848 },
        { "GNOME at 1.75 on 2560x1600", 2, QSize(2560, 1600), QSize(1463, 914), 2560.0 / 1463 },
        { "unscaled", 1, QSize(1280, 720), QSize(1280, 720), 1 },
        { "whole scale 2", 2, QSize(2560, 1440), QSize(1280, 720), 2 },
        { "pixels unknown", 2, QSize(), QSize(1024, 576), 2 },
        { "pixels of another shape (a turn not followed)", 2, QSize(720, 1280), QSize(1024, 576), 2 },
        { "no logical size", 1, QSize(1280, 720), QSize(), 1 },
    };
    for (const OutputScaleCase& c : cases)
        EXPECT_DOUBLE_EQ(outputScale(c.qtRatio, c.logicalSize, c.pixels), c.scale) << c.desktop;
}

TEST(PortalOutputScaleTest, StillKeepsTheScreensPixelsAtAFractionalScale)
{
    // A 1280x720 screenshot of a monitor shown as 1024x576 points, with a
    // checker of single pixels: an upscaled cut would smear it.
    QImage desktop(1280, 720, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < desktop.height(); ++y)
        for (int x = 0; x < desktop.width(); ++x)
            desktop.setPixelColor(x, y, (x + y) % 2 ? Qt::white : Qt::black);
    const QSize logical(1024, 576);
    // The scale comes to 1280 / 1024 = 1.25, so the cut is 1280x720; Qt's 2 would give 2048x1152.
    const WaylandOutput output { "Meta-0", QRect(QPoint(), logical), outputScale(2, logical, desktop.size()) };
    const auto images = PortalCaptureService::splitByOutputs(desktop, { output });
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].size(), desktop.size());
    // Converted first, so that a cut in another pixel format does not fail the comparison by its
    // format alone.
    EXPECT_EQ(images[0].convertToFormat(desktop.format()), desktop) << "the screen's own pixels, unscaled";
    // An area of 320x240 points is 400x300 of them.
    EXPECT_EQ(QSize(int(std::lround(320 * output.scale)), int(std::lround(240 * output.scale))), QSize(400, 300));
}

}
}
