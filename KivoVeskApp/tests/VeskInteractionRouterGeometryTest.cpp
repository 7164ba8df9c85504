/*
 * Checks the pure geometry behind resizing, with no model or fixture: the box a handle gives for a
 * pointer position, which handles a box offers, and which of them a press takes. The last two
 * belong together, because the order of the handle list decides ties in the search. Sizes are in
 * document units, while the limit for showing side handles is in view points, that is, units times
 * zoom.
 */
#include "InteractionRouterFixture.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// One call of resizedRect and its result. An empty aspect leaves the shape free, and the pointer
// is given as a position, not as an offset from the handle.
struct ResizeCase {
    const char* name;
    ResizeHandle handle;
    std::optional<double> aspect;
    bool fromCenter;
    VeskPoint to;
    VeskRect expected;
};

// The name of the case goes into each failure, as all cases run through the same lines.
void expectRect(const VeskRect& actual, const VeskRect& expected, const char* name)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << name;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << name;
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-9) << name;
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-9) << name;
}

} // namespace

TEST(VeskInteractionRouterGeometry, ResizedRectAnchorsFlipsMinimumsAndAspect)
{
    const VeskRect rect(100, 100, 200, 100);
    // The box spans 100 to 300 and 100 to 200. With topLeft at (50, 50) the free size is 250 x
    // 150; aspect 2 widens it to 300 x 150, and from the anchor (300, 200) that starts at (0, 50).
    // For the right handle at x = 99.5 the width is 0.5 on the far side of the left edge, so it is
    // raised to 1, from 99 to 100, and the height of 0.5 is centred on y = 150.
    const ResizeCase cases[] = {
        { "topLeft out", ResizeHandle::topLeft, {}, false, { 50, 50 }, { 50, 50, 250, 150 } },
        { "topLeft past the anchor flips", ResizeHandle::topLeft, {}, false, { 400, 300 }, { 300, 200, 100, 100 } },
        { "topLeft aspect 2, grows the width", ResizeHandle::topLeft, 2.0, false, { 50, 50 }, { 0, 50, 300, 150 } },
        { "topLeft aspect 2, grows the height", ResizeHandle::topLeft, 2.0, false, { 150, 150 },
            { 150, 125, 150, 75 } },
        { "top aspect 2 centres the width", ResizeHandle::top, 2.0, false, { 50, 50 }, { 50, 50, 300, 150 } },
        { "top from the centre, 1-point minimum", ResizeHandle::top, {}, true, { 150, 150 }, { 100, 149.5, 200, 1 } },
        { "right aspect 2 below the minimum", ResizeHandle::right, 2.0, false, { 99.5, 199.8 },
            { 99, 149.75, 1, 0.5 } },
        { "right past the left edge", ResizeHandle::right, {}, false, { 50, 50 }, { 50, 100, 50, 100 } },
        { "bottomRight", ResizeHandle::bottomRight, {}, false, { 310, 220 }, { 100, 100, 210, 120 } },
        { "bottom keeps x and width", ResizeHandle::bottom, {}, false, { 0, 260 }, { 100, 100, 200, 160 } },
        { "bottomLeft", ResizeHandle::bottomLeft, {}, false, { 90, 230 }, { 90, 100, 210, 130 } },
        { "left keeps y and height", ResizeHandle::left, {}, false, { 80, 0 }, { 80, 100, 220, 100 } },
        { "topRight", ResizeHandle::topRight, {}, false, { 320, 90 }, { 100, 90, 220, 110 } },
        { "corner from the centre", ResizeHandle::bottomRight, {}, true, { 320, 170 }, { 80, 130, 240, 40 } },
        { "zero aspect is ignored", ResizeHandle::topLeft, 0.0, false, { 50, 50 }, { 50, 50, 250, 150 } },
        { "corner on the anchor keeps 1 x 1", ResizeHandle::topLeft, {}, false, { 300, 200 }, { 300, 200, 1, 1 } },
    };
    for (const auto& c : cases)
        expectRect(
            VeskInteractionRouter::resizedRect(c.handle, c.aspect, c.fromCenter, rect, c.to), c.expected, c.name);

    // The negative size describes the same area as the box above, so topLeft must again be
    // anchored at (300, 200).
    expectRect(VeskInteractionRouter::resizedRect(
                   ResizeHandle::topLeft, {}, false, VeskRect(300, 200, -200, -100), { 50, 50 }),
        { 50, 50, 250, 150 }, "a rectangle with negative size is standardized first");
}

TEST(VeskInteractionRouterGeometry, HandleListsByKindAndSize)
{
    // Drops the points and keeps the sequence, which matters as much as the set of handles.
    auto order = [](const std::vector<VeskHandleEntry>& entries) {
        std::vector<ResizeHandle> handles;
        for (const auto& e : entries)
            handles.push_back(e.handle);
        return handles;
    };
    using H = ResizeHandle;
    const std::vector<H> corners { H::topLeft, H::topRight, H::bottomRight, H::bottomLeft };

    EXPECT_EQ(order(VeskInteractionRouter::handles({ 0, 0, 100, 100 }, 1, false, false)), corners);
    // The last flag asks for a text box, where the two sides follow the corners.
    EXPECT_EQ(order(VeskInteractionRouter::handles({ 0, 0, 100, 100 }, 1, false, true)),
        (std::vector<H> { H::topLeft, H::topRight, H::bottomRight, H::bottomLeft, H::right, H::left }));
    EXPECT_EQ(order(VeskInteractionRouter::handles({ 0, 0, 100, 100 }, 1, true, true)).size(), 6u)
        << "a text box never gets top and bottom handles";
    // 32 view points is the smallest size that gets side handles, and the limit itself counts.
    EXPECT_EQ(order(VeskInteractionRouter::handles({ 0, 0, 32, 32 }, 1, true, false)),
        (std::vector<H> {
            H::topLeft, H::topRight, H::bottomRight, H::bottomLeft, H::top, H::right, H::bottom, H::left }));
    EXPECT_EQ(order(VeskInteractionRouter::handles({ 0, 0, 100, 31 }, 1, true, false)), corners)
        << "31 view points high: corners only";
    EXPECT_EQ(order(VeskInteractionRouter::handles({ 0, 0, 16, 16 }, 2, true, false)).size(), 8u)
        << "16 units at zoom 2 are 32 view points";

    const auto entries = VeskInteractionRouter::handles({ 10, 20, 100, 50 }, 1, true, false);
    // Indexes follow the list order: 0 is topLeft, 2 bottomRight, 4 top and 7 left, whose y is 20
    // + 50 / 2 = 45.
    EXPECT_EQ(entries[0].point, (VeskPoint { 10, 20 }));
    EXPECT_EQ(entries[2].point, (VeskPoint { 110, 70 }));
    EXPECT_EQ(entries[4].point, (VeskPoint { 60, 20 })) << "top is the middle of the minimum-y edge";
    EXPECT_EQ(entries[7].point, (VeskPoint { 10, 45 }));
}

TEST(VeskInteractionRouterGeometry, NearestHandleSquareReachAndTies)
{
    const auto zeroBox = VeskInteractionRouter::handles({ 50, 50, 0, 0 }, 1, false, false);
    EXPECT_EQ(VeskHandleGeometry::nearestHandle(zeroBox, { 51, 52 }, 8), ResizeHandle::topLeft)
        << "all corners coincide: the first in the list wins";
    const auto box = VeskInteractionRouter::handles({ 0, 0, 100, 100 }, 1, false, false);
    // The reach is measured along each axis: 8 across and 8 down still count, although the
    // straight distance is about 11.3.
    EXPECT_EQ(VeskHandleGeometry::nearestHandle(box, { 108, 108 }, 8), ResizeHandle::bottomRight)
        << "exactly at the reach, diagonally, still counts";
    EXPECT_EQ(VeskHandleGeometry::nearestHandle(box, { 108.01, 100 }, 8), std::nullopt);
    const auto thin = VeskInteractionRouter::handles({ 0, 0, 10, 0 }, 1, false, false);
    // Both ends are within reach of (7, 0): the left one is 7 away, the right one 3. List order
    // decides only when distances are equal.
    EXPECT_EQ(VeskHandleGeometry::nearestHandle(thin, { 7, 0 }, 8), ResizeHandle::topRight)
        << "the nearest wins over the earlier";
}
