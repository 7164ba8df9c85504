/*
 * Checks the pure geometry of the recording overlay: plain rectangles go in, and the expected
 * frames are written out as numbers, so no window or real screen is needed. Two helpers build the
 * displays and windows that the target and screen lookups search; the other tests pass rectangles
 * directly. Results are in AppKit space, where y grows upwards, so "below" means a smaller y and a
 * frame's top is y plus height. Changing a margin or a size in the layout code means working these
 * numbers out again.
 */
#include "KivoVeskApp/Recording/VeskRecordingOverlayLayout.h"

#include <gtest/gtest.h>

using namespace kivo;
namespace Layout = VeskRecordingOverlayLayout;

namespace {

// Two displays side by side: 1920 x 1080 at the origin, 1280 x 1024 to its right,
// bottom-aligned in AppKit space (top-left CG frames).
std::vector<DisplayCapture> layoutDisplays()
{
    DisplayCapture left;
    left.id = 1;
    left.space = ScreenSpace(1, QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080), 1);
    DisplayCapture right;
    right.id = 2;
    // The first rectangle is the AppKit frame, the second the CG one. With bottoms aligned, the
    // shorter display starts 1080 - 1024 = 56 below the top of the left one.
    right.space = ScreenSpace(2, QRectF(1920, 0, 1280, 1024), QRectF(1920, 56, 1280, 1024), 1);
    return { left, right };
}

CapturableWindow layoutWindow(std::uint32_t id, const QRectF& cgFrame)
{
    CapturableWindow window;
    window.id = id;
    window.frame = cgFrame;
    return window;
}

}

TEST(VeskRecordingOverlayLayout, ContentFrameOfEachTargetKind)
{
    const auto displays = layoutDisplays();
    // Window frames are given from the top left and expected from the bottom left, so these rows
    // also test the flip: y = 1080 - (100 + 200) = 780. Window 12 gives 1080 - (1070 + 200) =
    // -190, because a window keeps its full frame while an area is cut to its display.
    const std::vector<CapturableWindow> windows {
        layoutWindow(10, QRectF(1800, 100, 300, 200)), // centre on the right display
        layoutWindow(11, QRectF(1700, 100, 300, 200)), // centre on the left
        layoutWindow(12, QRectF(3100, 1070, 300, 200)), // centre off every display, overlaps the right
        layoutWindow(13, QRectF(5000, 5000, 10, 10)), // overlaps nothing
    };
    struct Row {
        const char* name;
        RecordingTarget target;
        // Empty when the target has no place on the given displays.
        std::optional<QRectF> frame;
    };
    const std::vector<Row> rows {
        { "display", RecordingTarget::display(2), QRectF(1920, 0, 1280, 1024) },
        { "gone display", RecordingTarget::display(9), std::nullopt },
        { "area clipped", RecordingTarget::area(1, QRectF(1800, 1000, 300, 200)), QRectF(1800, 1000, 120, 80) },
        { "area on a gone display", RecordingTarget::area(9, QRectF(0, 0, 10, 10)), std::nullopt },
        { "window on the right", RecordingTarget::window(10), QRectF(1800, 780, 300, 200) },
        { "window on the left", RecordingTarget::window(11), QRectF(1700, 780, 300, 200) },
        { "window overlapping only", RecordingTarget::window(12), QRectF(3100, -190, 300, 200) },
        { "window nowhere", RecordingTarget::window(13), std::nullopt },
        { "window not listed", RecordingTarget::window(14), std::nullopt },
    };
    for (const Row& row : rows)
        EXPECT_EQ(Layout::contentFrame(row.target, displays, windows), row.frame) << row.name;
}

TEST(VeskRecordingOverlayLayout, ToolbarGoesBelowElseAboveElseInside)
{
    const QRectF screen(0, 0, 1920, 1080);
    struct Row {
        const char* name;
        QRectF content;
        QRectF screen;
        QRectF bar;
    };
    // The bar is 708 x 60, centred on the content with a gap of 16: x = 800 - 354 = 446, y = 400 -
    // 16 - 60 = 324. With the content at y 20 that would be -56, so the bar goes above, at 320 +
    // 16 = 336. It keeps 8 from the screen's sides, and a 700 wide screen narrows it to 684.
    const std::vector<Row> rows {
        { "below", QRectF(600, 400, 400, 300), screen, QRectF(446, 324, 708, 60) },
        { "near the bottom: above", QRectF(600, 20, 400, 300), screen, QRectF(446, 336, 708, 60) },
        { "filling the screen: inside", QRectF(0, 0, 1920, 1080), screen, QRectF(606, 16, 708, 60) },
        { "narrow target at the left edge", QRectF(0, 500, 100, 100), screen, QRectF(8, 424, 708, 60) },
        { "narrow screen", QRectF(0, 300, 600, 200), QRectF(0, 0, 700, 800), QRectF(8, 224, 684, 60) },
    };
    for (const Row& row : rows)
        EXPECT_EQ(Layout::toolbarFrame(row.content, row.screen), row.bar) << row.name;
}

TEST(VeskRecordingOverlayLayout, SizeLabelCountdownAndBubbleCorner)
{
    // Each side is rounded to the nearest whole number, not cut off.
    EXPECT_EQ(Layout::sizeText(QRectF(0, 0, 1279.5, 719.4)), "1280 \u00D7 719");
    const auto frames = Layout::preparationFrames(QRectF(600, 400, 400, 300), QRectF(0, 0, 1920, 1080), true,
        [](const std::string&) { return 82.0; });
    ASSERT_TRUE(frames.sizeBadge.has_value());
    EXPECT_EQ(frames.sizeBadge->text, "400 \u00D7 300");
    // The measured text width of 82 gains 18 of padding.
    EXPECT_EQ(frames.sizeBadge->frame.size(), QSizeF(100, 28));
    EXPECT_FALSE(frames.sizeBadge->frame.intersects(frames.toolbar));
    EXPECT_FALSE(Layout::preparationFrames(QRectF(600, 400, 400, 300), QRectF(0, 0, 1920, 1080), false, {}).sizeBadge);

    // Centred on the target, moved into the inset screen near a corner.
    EXPECT_EQ(Layout::countdownBadgeFrame(QRectF(600, 400, 400, 300), QRectF(0, 0, 1920, 1080)), QRectF(740, 490, 120, 120));
    // Centring would give (1850, -50); the inset of 8 moves it to 1920 - 8 - 120 = 1792 and 8.
    EXPECT_EQ(Layout::countdownBadgeFrame(QRectF(1900, 0, 20, 20), QRectF(0, 0, 1920, 1080)), QRectF(1792, 8, 120, 120));

    const QRectF region(0, 0, 800, 600);
    // A bubble of diameter 180 sits 16 from the edges, so its centre is at 800 - 16 - 90 = 694 and
    // 600 - 16 - 90 = 494. The last rectangle is the one to avoid: covering the top right sends
    // the bubble to the top left, and covering the whole region leaves no corner.
    EXPECT_EQ(Layout::cameraBubbleCenter(region, 180, QRectF()), std::optional<QPointF>(QPointF(694, 494))); // top right
    EXPECT_EQ(Layout::cameraBubbleCenter(region, 180, QRectF(500, 300, 300, 300)), std::optional<QPointF>(QPointF(106, 494)));
    EXPECT_FALSE(Layout::cameraBubbleCenter(QRectF(0, 0, 200, 200), 180, QRectF(0, 0, 200, 200)).has_value());
}

// During the countdown the area's size label stays beside the badge, which is
// centred on the area: over a small area the badge is larger than the area.
TEST(VeskRecordingOverlayLayout, TheCountdownLeavesTheSizeLabelInSight)
{
    const QRectF screen(0, 0, 1280, 720);
    const auto measure = [](const std::string&) { return 60.0; };
    struct Case {
        const char* what;
        QRectF area;
    };
    // Over the 64 x 64 areas the 120 badge sticks out on every side or is pushed in from the
    // screen edge, so the label must clear both rectangles. In the large area the badge lies
    // wholly inside.
    for (const Case& c : { Case { "small, mid-screen", QRectF(600, 300, 64, 64) }, Case { "small, at the top", QRectF(600, 640, 64, 64) },
             Case { "small, at the bottom", QRectF(600, 10, 64, 40) }, Case { "large", QRectF(200, 150, 640, 360) } }) {
        SCOPED_TRACE(c.what);
        const auto frames = Layout::countdownFrames(c.area, screen, true, measure);
        EXPECT_EQ(frames.badge, Layout::countdownBadgeFrame(c.area, screen));
        // Asserted, not expected, because the lines below dereference the optional.
        ASSERT_TRUE(frames.sizeBadge.has_value());
        EXPECT_FALSE(frames.sizeBadge->frame.intersects(frames.badge)) << "the label is under the badge";
        EXPECT_FALSE(frames.sizeBadge->frame.intersects(c.area)) << "the label is over the area";
        EXPECT_TRUE(screen.contains(frames.sizeBadge->frame));
    }
    EXPECT_FALSE(Layout::countdownFrames(QRectF(600, 300, 64, 64), screen, false, measure).sizeBadge);
}

TEST(VeskRecordingOverlayLayout, ScreenFrameIsTheVisibleFrameOfTheHoldingDisplay)
{
    const auto displays = layoutDisplays();
    auto visible = [](const DisplayCapture& display) -> std::optional<QRectF> {
        // Lowering the larger y edge trims the top here, since y grows upwards: 1024 - 30 = 994.
        return display.space.appKitFrame.adjusted(0, 0, 0, -30); // a panel along the top
    };
    EXPECT_EQ(Layout::screenFrame(QRectF(2000, 100, 100, 100), displays, visible), QRectF(1920, 0, 1280, 994));
    // Straddles both displays, but its centre x of 1950 and most of its width are on the right
    // one.
    EXPECT_EQ(Layout::screenFrame(QRectF(1900, 100, 100, 100), displays, visible), QRectF(1920, 0, 1280, 994));
    EXPECT_EQ(Layout::screenFrame(QRectF(9000, 9000, 10, 10), displays, visible), QRectF(0, 0, 1920, 1050)); // the primary's
    // With no displays at all, the rectangle itself comes back.
    EXPECT_EQ(Layout::screenFrame(QRectF(9000, 9000, 10, 10), {}, visible), QRectF(9000, 9000, 10, 10));
}
