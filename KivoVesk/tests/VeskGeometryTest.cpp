/*
 * Checks the geometry behind selecting and editing annotations: bounds, hit tests, topmost lookup,
 * resize handles, resizing and angle snapping. Tables of cases feed annotations, built by the
 * annotation() and style() helpers, into the static VeskGeometry functions, and a scoped trace
 * names the case that fails. Coordinates grow to the right and downward. The expected numbers fix
 * details that callers can feel, such as which edges count as inside and whether line width and
 * slack are added or the larger one is taken.
 */
#include "KivoVesk/VeskGeometry.h"

#include "KivoVesk/Annotation.h"
#include "KivoVesk/ArrowGeometry.h"

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace kivo {
namespace {

using namespace test;

// Stands for a broken width, font size or coordinate; the cases expect finite results in spite of
// it.
constexpr double geometryNan = std::numeric_limits<double>::quiet_NaN();

// Compares the stored origin and size, not the standardized rectangle, so a result left with a
// negative size fails here although VeskRect's own equality would accept it.
void expectRect(const VeskRect& actual, const VeskRect& expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance);
    EXPECT_NEAR(actual.size.width, expected.size.width, tolerance);
    EXPECT_NEAR(actual.size.height, expected.size.height, tolerance);
}

// ---- Bounds ------------------------------------------------------------------

struct BoundsCase {
    const char* name;
    AnnotationKind kind;
    VeskStyle look;
    VeskRect expected;
};

TEST(VeskGeometryBounds, EachKind)
{
    const VeskColor black = VeskColor::black;
    // The first line spans x 10 to 50 and y 20 to 40; half of width 4 adds 2 on each side, giving
    // 8 to 52 and 18 to 42. Half of 0.2 is 0.1, below the least margin of 0.25, and a NaN width
    // falls back to that same 0.25. The text margin of 8 turns (10, 10, 100, 30) into (2, 2, 116,
    // 46). Shapes and pens leave the stroke out, so their bounds don't depend on line width.
    const BoundsCase cases[] = {
        { "line grows by half its width", AnnotationKind::line({ 10, 40 }, { 50, 20 }), style(black, 4),
            VeskRect(8, 18, 44, 24) },
        { "thin line grows by a quarter point", AnnotationKind::line({ 0, 0 }, { 10, 0 }), style(black, 0.2),
            VeskRect(-0.25, -0.25, 10.5, 0.5) },
        { "NaN width line still has finite bounds", AnnotationKind::line({ 0, 0 }, { 10, 0 }), style(black, geometryNan),
            VeskRect(-0.25, -0.25, 10.5, 0.5) },
        { "shape is its rect standardized", AnnotationKind::shape(ShapeVariant::rect, VeskRect(50, 60, -20, -10)),
            style(black, 12), VeskRect(30, 50, 20, 10) },
        { "ellipse adds no stroke", AnnotationKind::shape(ShapeVariant::ellipse, VeskRect(0, 0, 10, 20)),
            style(black, 40), VeskRect(0, 0, 10, 20) },
        // Black at 18 with the outline on: margin ceil(0.75 + 2.16 + 4.5) = 8.
        { "text grows by its effects' margin", AnnotationKind::text(TextContent { "hi", VeskRect(10, 10, 100, 30) }),
            style(black, 5, 18, true), VeskRect(2, 2, 116, 46) },
        { "text without outline: margin 6",
            AnnotationKind::text(TextContent { "hi", VeskRect(10, 10, 100, 30) }), style(black, 5, 18, false),
            VeskRect(4, 4, 112, 42) },
        { "emoji is its rect", AnnotationKind::emoji("x", VeskRect(5, 5, -5, 5)), style(), VeskRect(0, 5, 5, 5) },
        { "counter at font size 10 has side 24", AnnotationKind::counter({ 100, 100 }), style(black, 5, 10),
            VeskRect(88, 88, 24, 24) },
        { "counter at font size 20 has side 32", AnnotationKind::counter({ 100, 100 }), style(black, 5, 20),
            VeskRect(84, 84, 32, 32) },
        { "counter with NaN size has side 24", AnnotationKind::counter({ 0, 0 }), style(black, 5, geometryNan),
            VeskRect(-12, -12, 24, 24) },
        { "empty pen", AnnotationKind::pen({}), style(), VeskRect(0, 0, 0, 0) },
        { "pen holds its points, no stroke", AnnotationKind::pen({ { 5, 9 }, { -3, 4 }, { 8, 1 } }), style(black, 30),
            VeskRect(-3, 1, 11, 8) },
        { "single-point pen", AnnotationKind::pen({ { 7, 8 } }), style(), VeskRect(7, 8, 0, 0) },
        { "redaction is its rect", AnnotationKind::redact(VeskRect(1, 2, 3, 4)), style(), VeskRect(1, 2, 3, 4) },
        { "zero-length arrow sits at its start", AnnotationKind::arrow({ 0, 0 }, { 0, 0 }), style(),
            VeskRect(0, 0, 0, 0) },
        { "arrow with a NaN end", AnnotationKind::arrow({ 4, 5 }, { geometryNan, 0 }), style(), VeskRect(4, 5, 0, 0) },
    };
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One absolute tolerance serves the whole table; it absorbs rounding in the margins
        // without hiding a wrong one.
        expectRect(VeskGeometry::bounds(annotation(c.kind, c.look)), c.expected, 1e-9);
    }
}

// Unlike the other kinds, an arrow is bounded by its drawn outline, including the curves at tip
// and tail, so the box is slightly shorter than the distance between the end points at the tip and
// slightly longer at the tail.
TEST(VeskGeometryBounds, ArrowIsTheOutlinesTightBox)
{
    // lw 5, L 200: head 21.5 long and 18.275 wide; the tail cap is rounded out to
    // x = -tailWidth / 4 by its quadratic curve.
    const Annotation arrow = annotation(AnnotationKind::arrow({ 0, 0 }, { 200, 0 }), style(VeskColor::black, 5));
    // The tail reaches back 0.3125, a quarter of a tail width of 1.25.
    const VeskRect box = VeskGeometry::bounds(arrow);
    // The tip is rounded with radius 0.75: the curve's far point lies half the
    // cut-back short of the tip along the shaft.
    const double cut = 0.75 * 21.5 / std::hypot(21.5, 9.1375);
    EXPECT_NEAR(box.maxX(), 200 - cut / 2, 1e-6);
    EXPECT_NEAR(box.minX(), -0.3125, 1e-6);
    // Half a point of play is allowed across the shaft, while the ends along it are held to 1e-6.
    EXPECT_NEAR(box.minY(), -9.1375, 0.5);
    EXPECT_NEAR(box.maxY(), 9.1375, 0.5);
    // Annotation's own bounds forward here.
    EXPECT_EQ(arrow.bounds(), box);
}

// ---- Hit tests -----------------------------------------------------------------

struct HitCase {
    const char* name;
    AnnotationKind kind;
    // Reaches the annotation as its style's line width; what it adds to the hit area depends on
    // the kind.
    double lineWidth;
    VeskPoint point;
    // Slack around the annotation, in the same units as the coordinates. Zero asks for a hit on
    // the annotation itself, and a negative value is treated as zero.
    double tolerance;
    bool hit;
};

TEST(VeskGeometryHitTest, Table)
{
    // For a line the reach is a sum: slack 6 plus half width 2 is 8, so 7.9 hits and 8.1 misses.
    // Rectangles and pens take the larger of the two: at width 10 and slack 4 the reach is 5, and
    // a point 6 beyond the edge misses although the sum of 9 would reach it. The centre of a 10x10
    // hollow rectangle lies 5 from its edges, inside a reach of 6; in a 40x40 one it lies 20 away.
    const HitCase cases[] = {
        // Lines add the slack and the half width.
        { "line within tolerance + half width", AnnotationKind::line({ 0, 0 }, { 100, 0 }), 4, { 50, 7.9 }, 6, true },
        { "line just beyond", AnnotationKind::line({ 0, 0 }, { 100, 0 }), 4, { 50, 8.1 }, 6, false },
        { "line past its end", AnnotationKind::line({ 0, 0 }, { 100, 0 }), 4, { 107, 0 }, 6, true },
        { "thin line counts a quarter point", AnnotationKind::line({ 0, 0 }, { 100, 0 }), 0.2, { 50, 0.25 }, 0, true },
        { "negative slack counts as none", AnnotationKind::line({ 0, 0 }, { 100, 0 }), 2, { 50, 1 }, -5, true },
        // Hollow rectangles: only the band around the edge.
        { "10x10 hollow rect: whole inside hits", AnnotationKind::shape(ShapeVariant::rect, VeskRect(0, 0, 10, 10)), 2,
            { 5, 5 }, 6, true },
        { "40x40 hollow rect: centre misses", AnnotationKind::shape(ShapeVariant::rect, VeskRect(0, 0, 40, 40)), 2,
            { 20, 20 }, 6, false },
        { "40x40 hollow rect: near the edge hits", AnnotationKind::shape(ShapeVariant::rect, VeskRect(0, 0, 40, 40)),
            2, { 5, 20 }, 6, true },
        { "hollow rect: outside the band", AnnotationKind::shape(ShapeVariant::rect, VeskRect(0, 0, 40, 40)), 2,
            { -6.5, 20 }, 6, false },
        { "larger of half width and slack, not their sum",
            AnnotationKind::shape(ShapeVariant::rect, VeskRect(0, 0, 40, 40)), 10, { 46, 20 }, 4, false },
        { "filled rect: centre hits", AnnotationKind::shape(ShapeVariant::filledRect, VeskRect(0, 0, 40, 40)), 2,
            { 20, 20 }, 0, true },
        { "filled rect: maximum edge grown by d is outside",
            AnnotationKind::shape(ShapeVariant::filledRect, VeskRect(0, 0, 40, 40)), 2, { 41, 20 }, 1, false },
        { "filled rect: minimum edge grown by d is inside",
            AnnotationKind::shape(ShapeVariant::filledRect, VeskRect(0, 0, 40, 40)), 2, { -1, 20 }, 1, true },
        // Ellipses: only the ring.
        { "ellipse ring hits", AnnotationKind::shape(ShapeVariant::ellipse, VeskRect(0, 0, 100, 50)), 2, { 0, 25 }, 3,
            true },
        { "ellipse centre misses", AnnotationKind::shape(ShapeVariant::ellipse, VeskRect(0, 0, 100, 50)), 2,
            { 50, 25 }, 3, false },
        { "ellipse corner of its box misses", AnnotationKind::shape(ShapeVariant::ellipse, VeskRect(0, 0, 100, 50)), 2,
            { 1, 1 }, 3, false },
        { "flat ellipse never hits", AnnotationKind::shape(ShapeVariant::ellipse, VeskRect(0, 0, 100, 0)), 2,
            { 50, 0 }, 3, false },
        // Pens.
        { "empty pen never hits", AnnotationKind::pen({}), 5, { 0, 0 }, 100, false },
        { "one-point pen: distance to the point", AnnotationKind::pen({ { 10, 10 } }), 4, { 13, 14 }, 5, true },
        { "one-point pen: beyond", AnnotationKind::pen({ { 10, 10 } }), 4, { 14, 14 }, 5, false },
        { "pen: near the second segment", AnnotationKind::pen({ { 0, 0 }, { 10, 0 }, { 10, 10 } }), 2, { 12, 5 }, 2,
            true },
        { "pen: inside the bend misses", AnnotationKind::pen({ { 0, 0 }, { 10, 0 }, { 10, 10 } }), 2, { 5, 5 }, 2,
            false },
        // Boxes.
        { "counter: inside its disc's box", AnnotationKind::counter({ 50, 50 }), 2, { 61, 61 }, 0, true },
        { "redaction: inside", AnnotationKind::redact(VeskRect(0, 0, 10, 10)), 2, { 5, 5 }, 0, true },
        { "emoji: within slack", AnnotationKind::emoji("x", VeskRect(0, 0, 10, 10)), 0, { 12, 5 }, 3, true },
        // Arrows: the outline, then within the slack of its edge.
        { "arrow: on the shaft", AnnotationKind::arrow({ 0, 0 }, { 200, 0 }), 5, { 100, 0 }, 0, true },
        { "arrow: in the head", AnnotationKind::arrow({ 0, 0 }, { 200, 0 }), 5, { 185, 6 }, 0, true },
        { "arrow: beside the shaft, no slack", AnnotationKind::arrow({ 0, 0 }, { 200, 0 }), 5, { 100, 4 }, 0, false },
        { "arrow: beside the shaft, within slack", AnnotationKind::arrow({ 0, 0 }, { 200, 0 }), 5, { 100, 4 }, 3,
            true },
        { "arrow: beyond the slack", AnnotationKind::arrow({ 0, 0 }, { 200, 0 }), 5, { 100, 8 }, 3, false },
        { "arrow without length never hits", AnnotationKind::arrow({ 5, 5 }, { 5, 5 }), 5, { 5, 5 }, 10, false },
    };
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Color and width are set here and the rest of the style comes from the helper's defaults,
        // so cases that depend on font size or outline have their own tests below.
        EXPECT_EQ(VeskGeometry::hitTest(annotation(c.kind, style(VeskColor::black, c.lineWidth)), c.point, c.tolerance),
            c.hit);
    }
}

// The margin of 8 moves the left edge of the box from 10 to 2. A point at x = 3 is inside, x = 0
// is outside, and a slack of 2 moves the edge to 0, where the minimum edge counts as inside.
TEST(VeskGeometryHitTest, TextCountsItsEffectsMargin)
{
    const Annotation text = annotation(AnnotationKind::text(TextContent { "hi", VeskRect(10, 10, 100, 30) }),
        style(VeskColor::black, 2, 18, true));
    EXPECT_TRUE(VeskGeometry::hitTest(text, { 3, 20 }, 0)); // inside the 8-point margin
    EXPECT_FALSE(VeskGeometry::hitTest(text, { 0, 20 }, 0));
    EXPECT_TRUE(VeskGeometry::hitTest(text, { 0, 20 }, 2));
}

// Both edges are tested without slack: 38 is in and 62 is out, so two boxes that share an edge
// would not both claim a point on it.
TEST(VeskGeometryHitTest, CounterBoxHasHalfOpenEdges)
{
    // Font size 10: a 24-point box from 38 to 62 around (50, 50).
    const Annotation counter = annotation(AnnotationKind::counter({ 50, 50 }), style(VeskColor::black, 0, 10));
    EXPECT_TRUE(VeskGeometry::hitTest(counter, { 38, 50 }, 0));
    EXPECT_FALSE(VeskGeometry::hitTest(counter, { 62, 50 }, 0));
    // This corner lies about 16.8 from the centre, more than half the side of 12, so the hit area
    // is the square box and not a disc inscribed in it.
    EXPECT_TRUE(VeskGeometry::hitTest(counter, { 61.9, 61.9 }, 0));
}

// Lookup runs from the last annotation to the first and lets a redaction win where no other kind
// is hit. Otherwise a large redaction added late would make what lies beneath it impossible to
// select.
TEST(VeskGeometryTopmost, RedactionsOnlyWhereNothingElseIs)
{
    const Annotation line = annotation(AnnotationKind::line({ 0, 50 }, { 100, 50 }), style(VeskColor::black, 4));
    const Annotation lowerBox = annotation(AnnotationKind::shape(ShapeVariant::filledRect, VeskRect(0, 0, 60, 60)));
    const Annotation upperBox = annotation(AnnotationKind::shape(ShapeVariant::filledRect, VeskRect(40, 40, 60, 60)));
    const Annotation redaction = annotation(AnnotationKind::redact(VeskRect(0, 0, 200, 200)));
    const Annotation secondRedaction = annotation(AnnotationKind::redact(VeskRect(150, 150, 20, 20)));
    // Order in the list is stacking order, with later entries on top. The checks compare ids, so
    // the helper has to give each annotation its own.
    const std::vector<Annotation> list { line, lowerBox, upperBox, redaction, secondRedaction };

    // A redaction added last still loses to the line added first.
    EXPECT_EQ(VeskGeometry::annotationID({ 10, 50 }, list, 2), lowerBox.id); // lowerBox is above the line
    // upperBox spans x 40 to 100 and would win here in the full list, so a list of two isolates
    // the line against the redaction.
    EXPECT_EQ(VeskGeometry::annotationID({ 80, 50 }, { line, redaction }, 2), line.id);
    // The line, both boxes and the large redaction all cover this point.
    EXPECT_EQ(VeskGeometry::annotationID({ 50, 50 }, list, 2), upperBox.id); // the later box is on top
    EXPECT_EQ(VeskGeometry::annotationID({ 190, 10 }, list, 2), redaction.id);
    EXPECT_EQ(VeskGeometry::annotationID({ 160, 160 }, list, 2), secondRedaction.id); // later redaction on top
    EXPECT_EQ(VeskGeometry::annotationID({ 500, 500 }, list, 2), std::nullopt);
    // An empty list gives no id rather than an error.
    EXPECT_EQ(VeskGeometry::annotationID({ 0, 0 }, {}, 2), std::nullopt);
}

// The nearest point is kept within the segment. From (-3, 4) the infinite line is 4 away, but the
// nearest point of the segment is its start, at a distance of 5. Equal end points must not lead to
// a division by the zero length.
TEST(VeskGeometryDistance, ToSegment)
{
    EXPECT_DOUBLE_EQ(VeskGeometry::distanceToSegment({ 5, 3 }, { 0, 0 }, { 10, 0 }), 3);
    EXPECT_DOUBLE_EQ(VeskGeometry::distanceToSegment({ -3, 4 }, { 0, 0 }, { 10, 0 }), 5); // before a
    EXPECT_DOUBLE_EQ(VeskGeometry::distanceToSegment({ 13, 4 }, { 0, 0 }, { 10, 0 }), 5); // past b
    EXPECT_DOUBLE_EQ(VeskGeometry::distanceToSegment({ 3, 4 }, { 0, 0 }, { 0, 0 }), 5);   // a point
}

// ---- Handles -----------------------------------------------------------------

TEST(VeskGeometryHandles, PointsOfTheEightHandles)
{
    // A rectangle stored inside out gives the handles of its standardized form.
    const auto points = VeskGeometry::handlePoints(VeskRect(110, 60, -100, -50));
    const std::pair<ResizeHandle, VeskPoint> expected[] = {
        { ResizeHandle::topLeft, { 10, 10 } },
        { ResizeHandle::top, { 60, 10 } },
        { ResizeHandle::topRight, { 110, 10 } },
        { ResizeHandle::right, { 110, 35 } },
        { ResizeHandle::bottomRight, { 110, 60 } },
        { ResizeHandle::bottom, { 60, 60 } },
        { ResizeHandle::bottomLeft, { 10, 60 } },
        { ResizeHandle::left, { 10, 35 } },
    };
    // A count of eight, together with the eight lookups below, leaves no room for an extra handle.
    ASSERT_EQ(points.size(), 8u);
    for (const auto& [handle, point] : expected) {
        SCOPED_TRACE(std::string(rawValue(handle)));
        EXPECT_EQ(points.at(handle), point);
    }
}

// Each handle's zone is a square reaching the given distance to either side, edges included. The
// point (114, 14) is 4 away from the corner on both axes and hits, although its straight distance
// is about 5.66; (114.5, 10) is 4.5 away on one axis and misses.
TEST(VeskGeometryHandles, HandleUnderThePoint)
{
    const VeskRect rect(10, 10, 100, 50);
    EXPECT_EQ(VeskGeometry::handle({ 10, 10 }, rect, 4), ResizeHandle::topLeft);
    EXPECT_EQ(VeskGeometry::handle({ 63, 7 }, rect, 4), ResizeHandle::top);
    EXPECT_EQ(VeskGeometry::handle({ 114, 14 }, rect, 4), ResizeHandle::topRight); // the square's corner
    EXPECT_EQ(VeskGeometry::handle({ 110, 35 }, rect, 4), ResizeHandle::right);
    EXPECT_EQ(VeskGeometry::handle({ 106, 56 }, rect, 4), ResizeHandle::bottomRight);
    EXPECT_EQ(VeskGeometry::handle({ 60, 60 }, rect, 4), ResizeHandle::bottom);
    EXPECT_EQ(VeskGeometry::handle({ 10, 60 }, rect, 4), ResizeHandle::bottomLeft);
    EXPECT_EQ(VeskGeometry::handle({ 10, 35 }, rect, 4), ResizeHandle::left);
    EXPECT_EQ(VeskGeometry::handle({ 60, 35 }, rect, 4), std::nullopt);
    EXPECT_EQ(VeskGeometry::handle({ 114.5, 10 }, rect, 4), std::nullopt);
    // Overlapping zones on a tiny rectangle: the first handle in order wins.
    EXPECT_EQ(VeskGeometry::handle({ 2, 2 }, VeskRect(0, 0, 4, 4), 6), ResizeHandle::topLeft);
}

// A corner handle moves two edges to the target and a side handle moves one, ignoring the other
// coordinate. The edges start at 10 and 110 across, 10 and 60 down: topLeft dragged to (30, 20)
// leaves 110 - 30 = 80 by 60 - 20 = 40, while top takes y = 20 and keeps the full width.
TEST(VeskGeometryResize, EachHandleMovesItsEdges)
{
    const VeskRect rect(10, 10, 100, 50);
    const VeskPoint to { 30, 20 };
    const std::pair<ResizeHandle, VeskRect> expected[] = {
        { ResizeHandle::topLeft, VeskRect(30, 20, 80, 40) },
        { ResizeHandle::top, VeskRect(10, 20, 100, 40) },
        { ResizeHandle::topRight, VeskRect(10, 20, 20, 40) },
        { ResizeHandle::right, VeskRect(10, 10, 20, 50) },
        { ResizeHandle::bottomRight, VeskRect(10, 10, 20, 10) },
        { ResizeHandle::bottom, VeskRect(10, 10, 100, 10) },
        { ResizeHandle::bottomLeft, VeskRect(30, 10, 80, 10) },
        { ResizeHandle::left, VeskRect(30, 10, 80, 50) },
    };
    for (const auto& [handle, result] : expected) {
        SCOPED_TRACE(std::string(rawValue(handle)));
        const VeskRect resized = VeskGeometry::resize(handle, rect, to);
        // Origin and size are compared separately because equality of whole rectangles would also
        // accept one stored inside out.
        EXPECT_EQ(resized.origin, result.origin);
        EXPECT_EQ(resized.size, result.size);
    }
}

// Dragging across the opposite edge swaps the two and keeps the size positive. The fixed corner is
// (110, 60), so a drag to (200, 100) gives x 110 to 200 and y 60 to 100.
TEST(VeskGeometryResize, PastTheOppositeEdgeTurnsOver)
{
    const VeskRect resized = VeskGeometry::resize(ResizeHandle::topLeft, VeskRect(10, 10, 100, 50), { 200, 100 });
    EXPECT_EQ(resized.origin, (VeskPoint { 110, 60 }));
    EXPECT_EQ(resized.size, (VeskSize { 90, 40 }));
    // The target's x equals the fixed left edge, which leaves a width of zero; its y is ignored by
    // this handle.
    const VeskRect flat = VeskGeometry::resize(ResizeHandle::right, VeskRect(10, 10, 100, 50), { 10, 0 });
    EXPECT_EQ(flat.size.width, 0); // no minimum size
}

// The direction is rounded to the nearest multiple of 45 degrees and the length is kept. (10, 4)
// points about 21.8 degrees off the axis, just under the halfway mark of 22.5, and becomes flat
// with length sqrt(116). (10, 6) is at about 31 degrees and goes to the diagonal, where sqrt(136)
// / sqrt(2) gives 8.246 on both axes.
TEST(VeskGeometrySnap, EightDirectionsKeepingTheLength)
{
    const VeskPoint flat = VeskGeometry::snapAngle({ 0, 0 }, { 10, 4 });
    EXPECT_DOUBLE_EQ(flat.x, 10.770329614269007);
    EXPECT_NEAR(flat.y, 0, 1e-12);
    const VeskPoint diagonal = VeskGeometry::snapAngle({ 0, 0 }, { 10, 6 });
    EXPECT_NEAR(diagonal.x, 8.246211251235321, 1e-12);
    EXPECT_NEAR(diagonal.y, 8.246211251235321, 1e-12);
    // Around a start that is not the origin, pointing up-left (y grows downward).
    const VeskPoint upLeft = VeskGeometry::snapAngle({ 100, 100 }, { 90, 91 });
    // Equal offsets prove the diagonal, and x below 100 rules out the opposite direction, down and
    // to the right.
    EXPECT_NEAR(upLeft.x - 100, upLeft.y - 100, 1e-12);
    EXPECT_LT(upLeft.x, 100);
    EXPECT_NEAR(std::hypot(upLeft.x - 100, upLeft.y - 100), std::hypot(10, 9), 1e-12);
    // Straight down stays straight down; no movement stays put.
    const VeskPoint down = VeskGeometry::snapAngle({ 5, 5 }, { 6, 25 });
    // A tolerance is needed because the cosine of a right angle is not exactly zero in floating
    // point.
    EXPECT_NEAR(down.x, 5, 1e-12);
    const VeskPoint still = VeskGeometry::snapAngle({ 5, 5 }, { 5, 5 });
    // With no direction to round, the zero length has to bring the start back exactly.
    EXPECT_EQ(still, (VeskPoint { 5, 5 }));
}

// Converts each handle to its name and back. Matching is exact, so a different capital or an empty
// string gives no handle.
TEST(ResizeHandleNames, RawValuesRoundTrip)
{
    std::unordered_set<ResizeHandle> seen;
    // The order has to match allResizeHandles, since both are read with one index; it is also the
    // order in which overlapping handle zones are tried.
    const char* names[] = { "topLeft", "top", "topRight", "right", "bottomRight", "bottom", "bottomLeft", "left" };
    for (std::size_t i = 0; i < allResizeHandles.size(); ++i) {
        EXPECT_EQ(rawValue(allResizeHandles[i]), names[i]);
        EXPECT_EQ(resizeHandleFromRawValue(names[i]), allResizeHandles[i]);
        seen.insert(allResizeHandles[i]);
    }
    // A set drops repeats, so eight entries mean that no handle is listed twice.
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_EQ(resizeHandleFromRawValue("TopLeft"), std::nullopt);
    EXPECT_EQ(resizeHandleFromRawValue(""), std::nullopt);
    // The hash is that of the raw name, so it follows the name and not the enumerator's number.
    EXPECT_EQ(std::hash<ResizeHandle>()(ResizeHandle::left), std::hash<std::string_view>()("left"));
}

}
}
