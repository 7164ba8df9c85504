/*
 * Checks the dim veils and resize grips shown over the displays around a recording target. The
 * widget tests set the overlay's displays, target and allowsResize, then call update(), which
 * brings the panels in line with them. A grip drag travels back the other way: it changes the
 * overlay's target and reports the new rectangle through onResize. Target rectangles have y
 * growing upward while panel geometry has it growing downward, so expected positions are converted
 * by hand. The limits on a drag are checked apart, through the static resizedArea, without any
 * widgets.
 */
#include "KivoVeskApp/Recording/VeskRecordingDimOverlay.h"
#include "KivoVeskApp/Recording/VeskRecordingPanels.h"
#include "KivoVeskApp/Recording/VeskRecordingResizeHandleView.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Two 1920 x 1080 displays side by side, and one of 50 x 40 points beyond them.
std::vector<DisplayCapture> dimOverlayDisplays()
{
    std::vector<DisplayCapture> displays;
    const std::pair<std::uint32_t, QRectF> frames[] = { { 1, QRectF(0, 0, 1920, 1080) }, { 2, QRectF(1920, 0, 1920, 1080) },
        { 3, QRectF(3840, 0, 50, 40) } };
    for (const auto& [id, frame] : frames) {
        DisplayCapture display;
        display.id = id;
        display.space = ScreenSpace(id, frame, frame, 1);
        display.image = QImage(frame.size().toSize(), QImage::Format_RGB32);
        display.image.fill(QColor(40, 120, 200));
        displays.push_back(display);
    }
    return displays;
}

// Rows are filled by position, so the field order matters. The point is in the same coordinates as
// display and initial, not relative to the display's origin: the display at x 3840 gets a point at
// 3800.
struct DimResizeCase {
    const char* what;
    ResizeHandle handle;
    QRectF display;
    QRectF initial;
    QPointF point;
    QRectF expected;
};

}

// Only the edges named by the handle move; the opposite ones stay, so dragging left from 600 to
// 500 keeps the right edge at 1000 and gives a width of 500. The initial area is fitted to the
// display before the drag applies: 1800 + 400 ends at 2200, so x shifts by 280 to 1520. Without
// that step, a right edge at 1920 would leave a width of 120 instead of 400.
TEST(VeskRecordingDimOverlay, AGripDragMakesAnAreaInsideItsDisplayOfAtLeast64Points)
{
    const QRectF display(0, 0, 1920, 1080);
    const QRectF area(600, 400, 400, 300);
    const DimResizeCase cases[] = {
        { "right edge moved out", ResizeHandle::right, display, area, { 1100, 9999 }, QRectF(600, 400, 500, 300) },
        { "right edge past the left edge stops at 64", ResizeHandle::right, display, area, { 100, 500 }, QRectF(600, 400, 64, 300) },
        { "right edge past the display stops at its edge", ResizeHandle::right, display, area, { 2500, 500 }, QRectF(600, 400, 1320, 300) },
        { "left edge moves only x", ResizeHandle::left, display, area, { 500, 50 }, QRectF(500, 400, 500, 300) },
        { "top (smaller y) moves only y", ResizeHandle::top, display, area, { 10, 350 }, QRectF(600, 350, 400, 350) },
        { "bottom (larger y) past the top edge stops at 64", ResizeHandle::bottom, display, area, { 0, 0 }, QRectF(600, 400, 400, 64) },
        { "a corner moves both its edges", ResizeHandle::bottomRight, display, area, { 1200, 800 }, QRectF(600, 400, 600, 400) },
        { "top-left corner below zero stops at the display", ResizeHandle::topLeft, display, area, { -50, -50 }, QRectF(0, 0, 1000, 700) },
        { "an area beyond its display is first brought in", ResizeHandle::right, display, QRectF(1800, 400, 400, 300),
            { 1920, 500 }, QRectF(1520, 400, 400, 300) },
        { "a display under 64 points is the minimum", ResizeHandle::bottomRight, QRectF(3840, 0, 50, 40), QRectF(3840, 0, 50, 40),
            { 3800, 10 }, QRectF(3840, 0, 50, 40) },
    };
    for (const DimResizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VeskRecordingDimOverlay::resizedArea(c.handle, c.display, c.initial, c.point), c.expected);
    }
}

// The steps share one overlay and build on each other: the rectangle left by the drag is the one
// the countdown step expects unchanged.
TEST(VeskRecordingDimOverlay, GripsSitOnTheAreaWhileResizingIsAllowedAndADragReportsTheNewArea)
{
    VeskRecordingDimOverlay dim;
    dim.displays = dimOverlayDisplays();
    // An area touching the display's left edge: the grips there are cut in half.
    dim.target = RecordingTarget::area(1, QRectF(0, 400, 400, 300));
    dim.allowsResize = true;
    std::vector<QRectF> reported;
    dim.onResize = [&](const QRectF& rect) { reported.push_back(rect); };
    dim.update();
    EXPECT_EQ(dim.dimPanels().size(), 3u);
    // This is a copy of the map, so later checks call handlePanels() again to see grips removed.
    const auto handles = dim.handlePanels();
    ASSERT_EQ(handles.size(), 8u);
    // AppKit (400, 400) is Qt (400, 1080 - 400) = (400, 680): the handle named
    // topRight is the visual lower-right corner.
    EXPECT_EQ(handles.at(ResizeHandle::topRight)->geometry(), QRect(392, 672, 16, 16));
    // The larger y, 400 + 300 = 700, is 1080 - 700 = 380 in Qt. A 16-point square around (0, 380)
    // would start at x -8; only 0 to 8 lies on the display.
    EXPECT_EQ(handles.at(ResizeHandle::bottomLeft)->geometry(), QRect(0, 372, 8, 16));
    auto* grip = handles.at(ResizeHandle::topRight)->findChild<VeskRecordingResizeHandleView*>();
    ASSERT_TRUE(grip);
    EXPECT_EQ(grip->handlePoint(), QPointF(8, 8));
    // The handle point marks the area's corner, not the middle of the panel, so the cut panel has
    // it on its left side.
    EXPECT_EQ(handles.at(ResizeHandle::bottomLeft)->findChild<VeskRecordingResizeHandleView*>()->handlePoint(), QPointF(0, 8));

    // Grabbed 3 points off the corner and dragged 100 right and 50 down on screen.
    QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(11, 8));
    // The pointer goes from (403, 680) to (503, 730) on screen. Less the 3-point grab offset, the
    // corner lands on (500, 730), which is y 350 in AppKit. The far edge stays at 700, so the
    // height becomes 350.
    QTest::mouseMove(grip, QPoint(111, 58));
    // The grip's panel followed the corner: the release is at the same place on screen.
    QTest::mouseRelease(grip, Qt::LeftButton, {}, grip->mapFromGlobal(QPoint(503, 730)));
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), QRectF(0, 350, 500, 350));
    EXPECT_EQ(dim.target->appKitRect, QRectF(0, 350, 500, 350));
    EXPECT_EQ(dim.handlePanels().at(ResizeHandle::topRight)->geometry(), QRect(492, 722, 16, 16));

    // The countdown: no grips, the veil stays.
    dim.allowsResize = false;
    dim.update();
    EXPECT_TRUE(dim.handlePanels().empty());
    EXPECT_EQ(dim.dimPanels().size(), 3u);
    dim.resize(ResizeHandle::right, QRectF(0, 350, 500, 350), QPointF(900, 500));
    EXPECT_EQ(dim.target->appKitRect, QRectF(0, 350, 500, 350)); // a late drag changes nothing

    // A window target has veils but no grips; a display target has neither.
    dim.allowsResize = true;
    dim.target = RecordingTarget::window(5);
    dim.update();
    EXPECT_EQ(dim.dimPanels().size(), 3u);
    EXPECT_TRUE(dim.handlePanels().empty());
    dim.target = RecordingTarget::display(2);
    dim.update();
    EXPECT_TRUE(dim.dimPanels().empty());
    // hide() also clears the inputs and the callback, so they must be set again before the overlay
    // is next shown.
    dim.hide();
    EXPECT_FALSE(dim.target);
    EXPECT_TRUE(dim.displays.empty());
    EXPECT_FALSE(dim.onResize);
}

TEST(VeskRecordingDimOverlay, PanelsAreReusedAcrossUpdatesAndADisplayThatLeftLosesItsVeil)
{
    VeskRecordingDimOverlay dim;
    dim.displays = dimOverlayDisplays();
    dim.target = RecordingTarget::area(2, QRectF(2000, 100, 300, 200));
    dim.allowsResize = true;
    dim.update();
    const QWidget* firstVeil = dim.dimPanels().front();
    const QWidget* firstGrip = dim.handlePanels().at(ResizeHandle::left);
    dim.target = RecordingTarget::area(2, QRectF(2100, 100, 300, 200));
    // Drops the 50 x 40 display; the target's display 2 stays, so its grips must survive.
    dim.displays.pop_back();
    dim.update();
    ASSERT_EQ(dim.dimPanels().size(), 2u);
    EXPECT_EQ(dim.dimPanels().front(), firstVeil);
    EXPECT_EQ(dim.handlePanels().at(ResizeHandle::left), firstGrip);
    // The area touches no edge of display 2, so dimming remains on all four sides of it.
    EXPECT_EQ(dim.dimPanels().back()->findChild<VeskRecordingDimView*>()->maskRects().size(), 4u);
}
