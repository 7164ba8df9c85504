/*
 * Checks how one screenshot of the whole desktop is cut into an image per output, and which files
 * count as the desktop's own screenshots. The cutting tests paint each output's rectangle in its
 * own colour, hand the picture and the output list to `splitByOutputs`, then read back sizes and
 * single pixels. The file test passes made-up paths to a predicate and creates no files.
 */
#include "KivoVesk/Capture/PortalCaptureService.h"

#include <gtest/gtest.h>

#include <QtGui/QPainter>

namespace kivo {
namespace {

// A desktop picture with each output painted in its own colour.
QImage portalSplitDesktop(QSize size, const std::vector<std::pair<QRect, QColor>>& areas)
{
    QImage desktop(size, QImage::Format_ARGB32_Premultiplied);
    desktop.fill(Qt::black);
    QPainter painter(&desktop);
    for (const auto& [rect, colour] : areas)
        painter.fillRect(rect, colour);
    return desktop;
}

TEST(PortalCaptureSplitTest, CutsOneImagePerOutputAtItsScale)
{
    // Two outputs side by side, the right one lower down; the picture at one pixel per point.
    const std::vector<WaylandOutput> outputs = {
        { "left", QRect(0, 0, 40, 30), 1 },
        { "right", QRect(40, 10, 20, 20), 2 },
    };
    const QImage desktop = portalSplitDesktop(QSize(60, 30), { { QRect(0, 0, 40, 30), Qt::red }, { QRect(40, 10, 20, 20), Qt::blue } });
    const auto images = PortalCaptureService::splitByOutputs(desktop, outputs);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].size(), QSize(40, 30));
    EXPECT_EQ(images[1].size(), QSize(40, 40)) << "the right output's pixels are points times its scale";
    for (const QPoint p : { QPoint(0, 0), QPoint(39, 29), QPoint(20, 15) })
        EXPECT_EQ(images[0].pixelColor(p), QColor(Qt::red)) << p.x() << "," << p.y();
    // The strip above the right output (x 40 to 59, y 0 to 9) stays black, so a cut that ignored
    // the output's y offset would read black at (1, 1).
    for (const QPoint p : { QPoint(1, 1), QPoint(38, 38) })
        EXPECT_EQ(images[1].pixelColor(p), QColor(Qt::blue)) << p.x() << "," << p.y();
}

TEST(PortalCaptureSplitTest, ReadsThePicturesOwnPixelsPerPoint)
{
    // The desktop drew at twice the points: each output's cut keeps its own half.
    const std::vector<WaylandOutput> outputs = { { "a", QRect(0, 0, 10, 10), 2 }, { "b", QRect(10, 0, 10, 10), 2 } };
    // 40 pixels across 20 points make 2 pixels per point, so output "b", at point 10, begins at
    // pixel 20.
    const QImage desktop = portalSplitDesktop(QSize(40, 20), { { QRect(0, 0, 20, 20), Qt::green }, { QRect(20, 0, 20, 20), Qt::yellow } });
    const auto images = PortalCaptureService::splitByOutputs(desktop, outputs);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].size(), QSize(20, 20));
    // These two pixels touch the seam from either side, so a cut straying across it shows the
    // neighbour's colour.
    EXPECT_EQ(images[0].pixelColor(19, 19), QColor(Qt::green));
    EXPECT_EQ(images[1].pixelColor(0, 0), QColor(Qt::yellow));
    EXPECT_TRUE(PortalCaptureService::splitByOutputs(QImage(), outputs).empty());
}

TEST(PortalCaptureSplitTest, RemovesOnlyTheDesktopsOwnScreenshotFile)
{
    struct Case {
        const char* file;
        bool removed;
    };
    // Only files directly in one of the two folders match, not those in a subfolder. The pictures
    // folder is passed with a trailing slash and the home folder without, so both spellings must
    // work.
    const std::vector<Case> cases = {
        { "/home/u/Pictures/Screenshot.png", true },
        { "/home/u/Pictures/Screenshot from 2026-12-15 15-00-00.png", true },
        { "/home/u/Screenshot.png", true },
        { "/home/u/Pictures/Holiday.png", false },
        { "/home/u/Pictures/Screenshot.jpg", false },
        { "/home/u/Pictures/saved/Screenshot.png", false },
        { "/tmp/Screenshot.png", false },
        { "/run/user/1000/doc/abc/Screenshot.png", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PortalScreenshot::isDesktopsOwnFile(c.file, "/home/u/Pictures/", "/home/u"), c.removed) << c.file;
}

}
}
