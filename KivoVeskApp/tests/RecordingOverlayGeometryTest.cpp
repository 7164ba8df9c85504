// The video overlay's shared arithmetic: the two coordinate spaces, the
// minimum size and aspect ratios in source pixels, moving and resizing a
// rectangle by its handles, refitting the crop draft, and handle hit testing.

#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayGeometry.h"
#include "KivoVeskApp/tests/RecordingOverlayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kivo::test {
namespace {

using GeometryHandle = RecordingOverlayHandle;

// A picture of 960 x 540 view points placed at (40, 30), so a 1920 x 1080 source shows at half
// size and a calculation that forgets the picture's origin misses its expected value. The
// displayed source rectangle is left at its default, which stands for the whole frame; a test of
// an applied crop sets it afterwards.
RecordingOverlayGeometry overlayGeometryOn(QSizeF source)
{
    RecordingOverlayGeometry geometry;
    geometry.videoRect = QRectF(40, 30, 960, 540);
    geometry.sourceSize = source;
    return geometry;
}

// A normalized aspect is width over height in fractions of the frame, so it is the pixel ratio
// times source height over source width. On 1920 x 1080, 4:3 becomes 4/3 * 1080/1920 = 0.75 and a
// square 0.5625, while 16:9 gives exactly 1. A free aspect or a source with no width has no ratio.
TEST(RecordingOverlayGeometry, AspectRatiosAndTheMinimumSizeAreInSourcePixels)
{
    struct Row {
        QSizeF source;
        RecordingOverlayAspect aspect;
        std::optional<double> expected;
    };
    const Row rows[] = {
        { { 1920, 1080 }, RecordingOverlayAspect::widescreen, 1.0 },
        { { 1920, 1080 }, RecordingOverlayAspect::standard, 0.75 },
        { { 1920, 1080 }, RecordingOverlayAspect::square, 0.5625 },
        { { 1920, 1080 }, RecordingOverlayAspect::free, std::nullopt },
        { { 0, 1080 }, RecordingOverlayAspect::square, std::nullopt },
    };
    for (const Row& row : rows) {
        const auto ratio = overlayGeometryOn(row.source).normalizedAspect(row.aspect);
        // Fatal on a mismatch, because the comparison below reads `row.expected` whenever a ratio
        // came back and must not do so when it is empty.
        ASSERT_EQ(ratio.has_value(), row.expected.has_value()) << int(row.aspect);
        if (ratio)
            EXPECT_DOUBLE_EQ(*ratio, *row.expected) << int(row.aspect);
    }
    EXPECT_FALSE(RecordingOverlayGeometry {}.normalizedAspect(RecordingOverlayAspect::square)) << "no source yet";

    // The minimum is two source pixels each way: 2/1920 = 1/960 and 2/1080 = 1/540.
    EXPECT_EQ(overlayGeometryOn({ 1920, 1080 }).minimumNormalizedSize(), QSizeF(1.0 / 960, 1.0 / 540));
    // Two pixels of a one-pixel source would be twice the frame, so the minimum is capped at the
    // whole frame.
    EXPECT_EQ(overlayGeometryOn({ 1, 1 }).minimumNormalizedSize(), QSizeF(1, 1));
    // With no source size to divide by, a small fixed fraction is used instead.
    EXPECT_EQ(RecordingOverlayGeometry {}.minimumNormalizedSize(), QSizeF(0.001, 0.001));
}

TEST(RecordingOverlayGeometry, ViewRectsFollowTheDisplayedPartOfTheSource)
{
    RecordingOverlayGeometry cropped = overlayGeometryOn({ 1920, 1080 });
    // With a crop applied, a frame coordinate is taken relative to the crop's origin and divided
    // by its size before scaling to the picture.
    cropped.displayedSourceRect = QRectF(0.25, 0.25, 0.5, 0.5);
    expectOverlayRectNear(cropped.viewRect(QRectF(0.25, 0.25, 0.5, 0.5)), cropped.videoRect, "applied crop fills the picture");
    // Not clamped: x is (0 - 0.25) / 0.5 * 960 = -480 from the picture's left edge, and a quarter
    // of the frame is 0.25 / 0.5 * 960 = 480 wide.
    expectOverlayRectNear(cropped.viewRect(QRectF(0, 0, 0.25, 0.25)), QRectF(40 - 480, 30 - 270, 480, 270),
        "outside the crop maps outside the picture");

    const RecordingOverlayGeometry whole = overlayGeometryOn({ 1920, 1080 });
    expectOverlayRectNear(whole.viewRect(QRectF(0.25, 0.25, 0.5, 0.5)), QRectF(40 + 240, 30 + 135, 480, 270),
        "while cropping the whole frame shows");

    struct Row {
        QPointF view;
        QPointF normalized;
    };
    // The way back does clamp, unlike `viewRect`: a point outside the picture lands on the nearest
    // edge of the displayed part, not of the whole frame. In the first row y is inside, so (300 -
    // 30) / 540 = 0.5 of the crop gives 0.25 + 0.25 = 0.5. A coordinate that is not a number falls
    // back to the left edge.
    const Row rows[] = {
        { { 0, 300 }, { 0.25, 0.25 + 0.5 * 270.0 / 540 } }, // left of the picture: its left edge
        { { 520, 900 }, { 0.5, 0.75 } },                    // below it: its bottom edge
        { { 1000, 570 }, { 0.75, 0.75 } },                  // the bottom-right corner
        { { std::numeric_limits<double>::quiet_NaN(), 30 }, { 0.25, 0.25 } },
    };
    for (const Row& row : rows) {
        const QPointF p = cropped.normalizedPoint(row.view);
        EXPECT_NEAR(p.x(), row.normalized.x(), 1e-12) << row.view.x() << "," << row.view.y();
        EXPECT_NEAR(p.y(), row.normalized.y(), 1e-12) << row.view.x() << "," << row.view.y();
    }
}

TEST(RecordingOverlayGeometry, MovingAndResizingKeepTheRectangleInTheFrameAndAboveTheMinimum)
{
    const RecordingOverlayGeometry geometry = overlayGeometryOn({ 1920, 1080 });
    // The same two-pixel minimum as above. In normalized units the height's share is the larger,
    // so a rectangle locked to ratio 1 stops shrinking at `minH` on both sides; `minW` would leave
    // it too low.
    const double minW = 1.0 / 960, minH = 1.0 / 540;
    struct Row {
        const char* what;
        // No handle means the whole rectangle moves.
        std::optional<GeometryHandle> handle;
        // Already normalized, not a ratio of pixels.
        std::optional<double> aspect;
        QRectF original;
        QPointF delta;
        QRectF expected;
    };
    // A move keeps the size and limits the origin: 0.8 + 0.1 is held to 1 - 0.3 = 0.7. A resize
    // keeps the opposite edge or corner fixed, and an edge handle ignores the other axis of the
    // delta. A locked corner follows whichever axis asks for the larger rectangle: widths of 0.5
    // and heights of 0.3 give 0.5 x 0.5. A locked edge grows evenly about its middle: the top edge
    // raised by 0.1 makes 0.3 x 0.3, centred on x = 0.5, so x is 0.35.
    const Row rows[] = {
        { "move stops at the right edge", std::nullopt, std::nullopt, { 0.8, 0.1, 0.3, 0.2 }, { 0.1, 0 }, { 0.7, 0.1, 0.3, 0.2 } },
        { "move stops at the top", std::nullopt, std::nullopt, { 0.2, 0.1, 0.3, 0.2 }, { 0.1, -0.5 }, { 0.3, 0, 0.3, 0.2 } },
        { "move of a frame-wide rect", std::nullopt, std::nullopt, { 0, 0, 1, 1 }, { 0.3, 0.3 }, { 0, 0, 1, 1 } },
        { "right past the left edge", GeometryHandle::right, std::nullopt, { 0.2, 0.2, 0.3, 0.3 }, { -0.5, 0 }, { 0.2, 0.2, minW, 0.3 } },
        { "left past the right edge", GeometryHandle::left, std::nullopt, { 0.2, 0.2, 0.3, 0.3 }, { 0.6, 0 }, { 0.5 - minW, 0.2, minW, 0.3 } },
        { "top to the frame", GeometryHandle::top, std::nullopt, { 0.2, 0.2, 0.3, 0.3 }, { 0.4, -0.5 }, { 0.2, 0, 0.3, 0.5 } },
        { "bottom past the top", GeometryHandle::bottom, std::nullopt, { 0.2, 0.2, 0.3, 0.3 }, { 0, -0.9 }, { 0.2, 0.2, 0.3, minH } },
        { "topLeft free", GeometryHandle::topLeft, std::nullopt, { 0.2, 0.2, 0.3, 0.3 }, { -0.1, 0.05 }, { 0.1, 0.25, 0.4, 0.25 } },
        { "bottomRight beyond the frame", GeometryHandle::bottomRight, std::nullopt, { 0.5, 0.5, 0.3, 0.3 }, { 0.9, 0.9 }, { 0.5, 0.5, 0.5, 0.5 } },
        { "locked corner by width", GeometryHandle::bottomRight, 1.0, { 0.1, 0.1, 0.2, 0.2 }, { 0.3, 0.1 }, { 0.1, 0.1, 0.5, 0.5 } },
        { "locked corner by height", GeometryHandle::bottomRight, 1.0, { 0.1, 0.1, 0.2, 0.2 }, { 0.1, 0.3 }, { 0.1, 0.1, 0.5, 0.5 } },
        { "locked top edge stays centred", GeometryHandle::top, 1.0, { 0.4, 0.4, 0.2, 0.2 }, { 0, -0.1 }, { 0.35, 0.3, 0.3, 0.3 } },
        { "locked corner stops at the frame", GeometryHandle::bottomRight, 1.0, { 0.1, 0.1, 0.2, 0.2 }, { 0.95, 0.95 }, { 0.1, 0.1, 0.9, 0.9 } },
        { "locked topLeft keeps bottomRight", GeometryHandle::topLeft, 2.0, { 0.4, 0.4, 0.4, 0.2 }, { -0.2, 0 }, { 0.2, 0.3, 0.6, 0.3 } },
        { "locked left edge centred on y", GeometryHandle::left, 2.0, { 0.4, 0.4, 0.2, 0.1 }, { 0.15, 0.4 }, { 0.55, 0.4375, 0.05, 0.025 } },
        { "locked shrink stops at the minimum", GeometryHandle::bottomRight, 1.0, { 0.1, 0.1, 0.2, 0.2 }, { -0.5, -0.5 }, { 0.1, 0.1, minH, minH } },
    };
    for (const Row& row : rows) {
        const QRectF result = geometry.editedRect(row.handle, row.aspect, row.original, row.delta);
        expectOverlayRectNear(result, row.expected, row.what);
        // The frame's bounds are held more tightly than the 1e-9 of the rectangle comparison, with
        // slack only for rounding.
        EXPECT_GE(result.left(), -1e-12) << row.what;
        EXPECT_GE(result.top(), -1e-12) << row.what;
        EXPECT_LE(result.right(), 1 + 1e-12) << row.what;
        EXPECT_LE(result.bottom(), 1 + 1e-12) << row.what;
        // Needed beside the rectangle comparison: at a height of 1/540, an error of 1e-9 in one
        // side would pass there yet shift the ratio by about 5e-7.
        if (row.aspect)
            EXPECT_NEAR(result.width() / result.height(), *row.aspect, 1e-9) << row.what;
    }
}

TEST(RecordingOverlayGeometry, RefittingTheDraftGivesTheLargestRectangleOfTheRatioInsideIt)
{
    struct Row {
        QSizeF source;
        RecordingOverlayAspect aspect;
        QRectF draft;
        QRectF expected;
    };
    // The result shares the draft's centre and fills it on one axis. In the last row a square at
    // the full height of 0.8 would need 0.8 * 0.5625 = 0.45 of width, but only 0.2 is there, so
    // the width stays and the height becomes 0.2 / 0.5625, centred on y = 0.5.
    const Row rows[] = {
        { { 1920, 1080 }, RecordingOverlayAspect::square, { 0, 0, 1, 1 }, { 0.21875, 0, 0.5625, 1 } },
        { { 1920, 1080 }, RecordingOverlayAspect::widescreen, { 0, 0, 1, 1 }, { 0, 0, 1, 1 } },
        { { 1080, 1920 }, RecordingOverlayAspect::widescreen, { 0, 0, 1, 1 }, { 0, 0.341796875, 1, 0.31640625 } },
        { { 1920, 1080 }, RecordingOverlayAspect::square, { 0.8, 0.1, 0.2, 0.8 }, { 0.8, 0.5 - 0.2 / 0.5625 / 2, 0.2, 0.2 / 0.5625 } },
    };
    for (const Row& row : rows) {
        const RecordingOverlayGeometry geometry = overlayGeometryOn(row.source);
        // Read without a check, so a row here needs a source with a real size and an aspect other
        // than free.
        const double ratio = *geometry.normalizedAspect(row.aspect);
        expectOverlayRectNear(geometry.fittedCropDraft(row.draft, ratio), row.expected, std::to_string(int(row.aspect)));
    }
}

TEST(RecordingOverlayGeometry, APressTakesItsNearestHandleWithinTenPointsEachWay)
{
    // Its corner handles lie on the corners and its edge handles at the middles of the sides, so
    // top is at (200, 100) and left at (100, 150).
    const QRectF box(100, 100, 200, 100);
    struct Row {
        QPointF press;
        std::optional<GeometryHandle> expected;
    };
    // The limit of 10 is inclusive and applies to each axis by itself: (110, 110) is about 14
    // points from the corner in a straight line and still takes it. The press at (80, 150) is
    // level with the left handle but 20 points away.
    const Row rows[] = {
        { { 95, 95 }, GeometryHandle::topLeft },       // 5 points outside the corner
        { { 110, 110 }, GeometryHandle::topLeft },     // 10 inside on both axes: still the corner
        { { 111, 100 }, std::nullopt },   // 11 along the edge from the corner: too far on x
        { { 200, 92 }, GeometryHandle::top },
        { { 305, 205 }, GeometryHandle::bottomRight },
        { { 200, 150 }, std::nullopt },   // the middle moves
        { { 80, 150 }, std::nullopt },
    };
    for (const Row& row : rows) {
        const auto found = RecordingOverlayGeometry::handle(row.press, box);
        EXPECT_EQ(found, row.expected) << row.press.x() << "," << row.press.y();
    }
    // The centre of a 10 x 10 box is as near to four edge handles; top comes first.
    EXPECT_EQ(RecordingOverlayGeometry::handle({ 5, 5 }, QRectF(0, 0, 10, 10)), GeometryHandle::top);
}

// The rectangle is half open: the left and top edges belong to it, the right and bottom do not.
// `QRectF::contains` counts its edges as inside, so it can't stand in for this.
TEST(RecordingOverlayGeometry, TheRightAndBottomEdgesDoNotContain)
{
    const QRectF picture(10, 20, 100, 50);
    EXPECT_TRUE(RecordingOverlayGeometry::contains(picture, { 10, 20 }));
    EXPECT_TRUE(RecordingOverlayGeometry::contains(picture, { 109.5, 69.5 }));
    EXPECT_FALSE(RecordingOverlayGeometry::contains(picture, { 110, 40 }));
    EXPECT_FALSE(RecordingOverlayGeometry::contains(picture, { 50, 70 }));
    // With no width the left edge is also the excluded right one, so an empty rectangle contains
    // not even a point on its own edge.
    EXPECT_FALSE(RecordingOverlayGeometry::contains(QRectF(10, 20, 0, 50), { 10, 30 }));
}

}
}
