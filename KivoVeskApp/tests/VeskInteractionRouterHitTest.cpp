/*
 * Checks which target the router reports for a point, and how hover state and cursor follow from
 * it. The hit tests place annotations in the fixture's model, set tool, zoom and selection, and
 * compare the answer with an expected target. Points are in document units, while reaches given in
 * view points are divided by the zoom. Selection changes the answer, so choosing add() or put() is
 * part of the set-up. The hover and cursor tests send mouse events in sequence, so a step depends
 * on the state left by earlier ones. Two sweeps compare the router's quick checks with exact
 * geometry over a grid.
 */
#include "InteractionRouterFixture.h"

using namespace kivo;
using namespace kivo::test;
using Target = VeskInteractionRouter::Target;

namespace veskInteractionRouterHitTestLocal {

class RouterHitTest : public InteractionRouterTest {
protected:
    // Adds an annotation without leaving it selected.
    QUuid put(Annotation annotation)
    {
        QUuid id = add(std::move(annotation));
        // Has to come after add(), which leaves the new annotation selected; tests about
        // unselected objects would otherwise measure the wider reach of selected ones.
        model->setSelection({});
        return id;
    }

    // Uses the model's current tool, zoom and selection, so the same point can give another answer
    // after any of them changes.
    Target at(VeskPoint p, Qt::KeyboardModifiers modifiers = {}) const { return router->hitTest(p, modifiers); }
};

} // namespace
using namespace veskInteractionRouterHitTestLocal;

TEST_F(RouterHitTest, ColourPickerAndCropSessionOverrideEverything)
{
    QUuid r = add(rectangle({ 100, 100, 200, 100 }));
    model->setActiveTool(VeskToolKind::colorPicker);
    EXPECT_EQ(at({ 98.5, 98.5 }), Target::create()) << "even over a selected object's handle";
    // Command normally reaches bodies under a creation tool, but not under the colour picker.
    EXPECT_EQ(at({ 150, 100 }, commandKey), Target::create());

    model->setActiveTool(VeskToolKind::crop);
    // Activating the crop tool is what opens the session; the rectangle set next needs one.
    ASSERT_TRUE(model->cropSession());
    model->setCropRect({ 50, 50, 300, 200 });
    // Selecting r lets its corner compete with the crop rectangle, so the next check proves that
    // cropping wins and not merely that nothing else was there.
    model->setSelection({ r });
    EXPECT_EQ(at({ 100, 100 }), Target::cropBody()) << "an annotation's corner is not reachable while cropping";
    EXPECT_EQ(at({ 500, 500 }), Target::cropCreate());
    // 6 units off the corner (50, 50) on both axes, which still counts as the handle.
    EXPECT_EQ(at({ 56, 44 }), Target::cropHandle(ResizeHandle::topLeft));
    EXPECT_EQ(at({ 200, 52 }), Target::cropHandle(ResizeHandle::top));
}

TEST_F(RouterHitTest, CropEdgeHandlesFromThirtyTwoViewPoints)
{
    model->setActiveTool(VeskToolKind::crop);
    model->setZoom(2);
    // The height alone decides here: the top edge is 200 view points long, yet its handle is
    // missing because the rectangle is only 15.5 * 2 = 31 view points high. Corner handles stay.
    model->setCropRect({ 100, 100, 100, 15.5 }); // 31 view points high
    EXPECT_EQ(at({ 150, 100 }), Target::cropBody()) << "no top handle: the middle of the top edge is the body";
    EXPECT_EQ(at({ 101, 101 }), Target::cropHandle(ResizeHandle::topLeft));
    // 16 * 2 = 32 view points, so the limit itself already brings the edge handles back.
    model->setCropRect({ 100, 100, 100, 16 });
    EXPECT_EQ(at({ 150, 100 }), Target::cropHandle(ResizeHandle::top));
    EXPECT_EQ(at({ 200, 108 }), Target::cropHandle(ResizeHandle::right));
}

TEST_F(RouterHitTest, HandleReachIsFixedOnScreenSquareForBoxesRoundForEndPoints)
{
    model->setZoom(2);
    // Handle box: bounds grown by lineWidth / 2 + 4 / zoom = 1.5 + 2.
    QUuid r = add(rectangle({ 100, 100, 200, 100 }, 3));
    // The reach is 8 view points, which is 4 units at zoom 2. The limit is inclusive and measured
    // per axis, so a point 4 off on both axes still hits although it is 5.66 away in a straight
    // line.
    EXPECT_EQ(at({ 96.5 + 4, 96.5 + 4 }), Target::resize(r, ResizeHandle::topLeft)) << "4 units right and below";
    EXPECT_EQ(at({ 96.5 - 4.01, 96.5 }), Target::marquee());

    QUuid a = add(arrowFrom({ 400, 300 }, { 400, 100 }));
    EXPECT_EQ(at({ 404, 304 }), Target::marquee()) << "5.66 units from the end point: outside the disc";
    // 2.8 off on both axes is a distance of about 3.96, just inside the 4-unit disc; the next
    // point lies exactly 4 from the other end and still counts.
    EXPECT_EQ(at({ 402.8, 302.8 }), Target::endpoint(a, true));
    EXPECT_EQ(at({ 400, 96 }), Target::endpoint(a, false));

    model->setZoom(0.5);
    // 8 view points / 0.5 = 16 units, again exactly on the limit.
    EXPECT_EQ(at({ 400, 316 }), Target::endpoint(a, true)) << "16 units at zoom 0.5";
}

TEST_F(RouterHitTest, EqualDistancesGoToTheEarlierHandleOrTheStart)
{
    // A zero-length arrow has both ends in one place, so every point is a tie between them; the
    // start must win for the answer to be stable.
    QUuid a = add(arrowFrom({ 300, 300 }, { 300, 300 }));
    EXPECT_EQ(at({ 302, 301 }), Target::endpoint(a, true));
    QUuid b = add(arrowFrom({ 100, 100 }, { 110, 100 }));
    EXPECT_EQ(at({ 105, 100 }), Target::endpoint(b, true)) << "midway between both ends";
    // 7 units from the start and 3 from the end: both are within reach, and the nearer one wins
    // when there is no tie.
    EXPECT_EQ(at({ 107, 100 }), Target::endpoint(b, false));
}

TEST_F(RouterHitTest, TopmostSelectedHandleWinsWhateverTheDistances)
{
    QUuid lower = add(rectangle({ 100, 100, 100, 100 }, 0));
    QUuid upper = add(rectangle({ 106, 106, 100, 100 }, 0));
    model->setSelection({ lower, upper });
    // Lower's topLeft handle is at (96, 96), upper's at (102, 102).
    EXPECT_EQ(at({ 97, 97 }), Target::resize(upper, ResizeHandle::topLeft));
    // Upper still lies on top with its handle in reach, but selected objects are asked before
    // unselected ones.
    model->setSelection({ lower });
    EXPECT_EQ(at({ 97, 97 }), Target::resize(lower, ResizeHandle::topLeft));
}

TEST_F(RouterHitTest, HandlesComeBeforeBodies)
{
    QUuid below = add(rectangle({ 150, 150, 100, 100 }, 0));
    QUuid above = add(withKind(AnnotationKind::shape(ShapeVariant::filledRect, { 100, 100, 200, 200 })));
    model->setSelection({ below, above });
    // With line width 0 the handle of the lower rectangle sits at 150 - 4 = 146, 1 unit away on
    // both axes.
    EXPECT_EQ(at({ 147, 147 }), Target::resize(below, ResizeHandle::topLeft))
        << "a handle of a lower selected object inside the body of a higher one";
    // Both selected bodies contain this point and no handle is near, so the topmost body answers.
    EXPECT_EQ(at({ 200, 200 }), Target::body(above));
}

TEST_F(RouterHitTest, TopmostFirstAndRedactionsAfterEverythingElse)
{
    QUuid arrow = put(arrowFrom({ 100, 200 }, { 400, 200 }));
    // Added after the arrow, so it is above it in the stack; plain topmost-first order would give
    // the blur every press on the shaft.
    QUuid blur = put(withKind(AnnotationKind::redact({ 50, 150, 400, 100 })));
    QUuid lowerFill = put(withKind(AnnotationKind::shape(ShapeVariant::filledRect, { 500, 100, 100, 100 })));
    QUuid upperFill = put(withKind(AnnotationKind::shape(ShapeVariant::filledRect, { 550, 150, 100, 100 })));

    EXPECT_EQ(at({ 250, 200 }), Target::body(arrow)) << "the blur on top does not take the arrow's press";
    // 40 units off the shaft the arrow no longer answers, and the redaction gets its turn.
    EXPECT_EQ(at({ 250, 160 }), Target::body(blur));
    // The two fills overlap from (550, 150) to (600, 200); this point lies in the overlap, the
    // next one only in the lower fill.
    EXPECT_EQ(at({ 575, 175 }), Target::body(upperFill));
    EXPECT_EQ(at({ 520, 120 }), Target::body(lowerFill));

    model->setSelection({ arrow, blur });
    EXPECT_EQ(at({ 250, 201 }), Target::body(arrow)) << "selected bodies scan redactions last too";
}

TEST_F(RouterHitTest, SelectedTextUnderTheTextToolIsEditedInsideAndMovedAtItsEdge)
{
    // Text box (100, 100, 200, 50); at size 18 with an outline its bounds grow
    // by 8.
    QUuid t = add(textBox({ 100, 100, 200, 50 }));
    ASSERT_EQ(VeskGeometry::bounds(last()), VeskRect(92, 92, 216, 66));
    model->setActiveTool(VeskToolKind::text);
    model->setSelection({ t });
    // The top edge of the bounds is at y = 92, so editing starts beyond 92 + 5 = 97. The points at
    // x = 200 are in the middle of that edge, where no resize handle answers for a text.
    EXPECT_EQ(at({ 200, 97.5 }), Target::text(t)) << "more than 5 view points inside";
    EXPECT_EQ(at({ 200, 96 }), Target::body(t)) << "within 5 inside the edge";
    EXPECT_EQ(at({ 200, 86.5 }), Target::body(t)) << "5.5 outside, within the 6-point tolerance";
    EXPECT_EQ(at({ 200, 120 }, commandKey), Target::body(t)) << "Command is free selection";
    model->setZoom(2);
    // The limit moves to 92 + 5 / 2 = 94.5, so 95 edits and 94 moves.
    EXPECT_EQ(at({ 200, 95 }), Target::text(t)) << "at zoom 2 the inset is 2.5 units";
    EXPECT_EQ(at({ 200, 94 }), Target::body(t));
}

TEST_F(RouterHitTest, CreationToolsReachOnlyTheirOwnKindUnlessShift)
{
    QUuid t = put(textBox({ 100, 100, 200, 50 }));
    model->setActiveTool(VeskToolKind::text);
    // The text is not selected, yet a press edits it at once, because the text tool reaches its
    // own kind.
    EXPECT_EQ(at({ 200, 120 }), Target::text(t));
    EXPECT_EQ(at({ 300, 100 }), Target::text(t)) << "anywhere it is hit away from its handles";
    // The handle box is the bounds corner 92 less 4 view points, which is exactly 88.
    EXPECT_EQ(at({ 88, 88 }), Target::resize(t, ResizeHandle::topLeft)) << "handles of an unselected text";
    EXPECT_EQ(at({ 600, 400 }), Target::create());

    model->setActiveTool(VeskToolKind::arrow);
    EXPECT_EQ(at({ 200, 120 }), Target::create());
    // Shift lets a creation tool reach other kinds; the answer is then the body, not text editing.
    EXPECT_EQ(at({ 200, 120 }, shiftKey), Target::body(t));

    QUuid r = put(rectangle({ 400, 300, 100, 100 }));
    model->setActiveTool(VeskToolKind::rect);
    EXPECT_EQ(at({ 400, 350 }), Target::body(r));
    EXPECT_EQ(at({ 502, 402 }), Target::resize(r, ResizeHandle::bottomRight));
    model->setActiveTool(VeskToolKind::ellipse);
    // A rectangle does not count as the ellipse tool's own kind, so the press starts a new ellipse
    // unless Command is held.
    EXPECT_EQ(at({ 400, 350 }), Target::create());
    EXPECT_EQ(at({ 400, 350 }, commandKey), Target::body(r));
}

TEST_F(RouterHitTest, OutlineRectangleIsHitOnItsBandUntilSelected)
{
    model->insertImages({ solidImage(100, 100) });
    const ImageLayer& inserted = model->document().layers.back();
    // The id is copied before the document is changed, as the reference into the layers must not
    // be relied on after mutateDocument().
    QUuid layer = inserted.id;
    model->mutateDocument([&](VeskDocument& d) { d.layers.back().frame = { 120, 120, 100, 100 }; });
    QUuid r = put(rectangle({ 100, 100, 200, 200 }, 4));

    EXPECT_EQ(at({ 150, 150 }), Target::body(layer)) << "inside the outline the image below answers";
    // Inside the rectangle but outside the image, which ends at 220, and 20 units from the nearest
    // edge: nothing is hit.
    EXPECT_EQ(at({ 250, 280 }), Target::marquee());
    // 5 units from the left edge, within half the line width (2) plus the 6-point tolerance.
    EXPECT_EQ(at({ 105, 200 }), Target::body(r)) << "on the band";
    model->setSelection({ r });
    EXPECT_EQ(at({ 250, 280 }), Target::body(r)) << "a selected outline is grabbed anywhere inside";
}

TEST_F(RouterHitTest, CapturesOwnImageAnswersOnlyCommand)
{
    EXPECT_EQ(at({ 400, 300 }), Target::marquee());
    // The capture's image fills the background, so without a modifier a press on it has to start a
    // marquee or a new shape; Command makes it reachable.
    EXPECT_EQ(at({ 400, 300 }, commandKey), Target::body(rootID()));
    EXPECT_EQ(at({ 900, 300 }, commandKey), Target::marquee()) << "outside the image";
    model->setActiveTool(VeskToolKind::rect);
    EXPECT_EQ(at({ 400, 300 }), Target::create());

    model->setActiveTool(VeskToolKind::select);
    model->setSelection({ rootID() });
    EXPECT_EQ(at({ 400, 300 }), Target::body(rootID())) << "once selected it is a body";
    EXPECT_EQ(at({ -2, -2 }), Target::resize(rootID(), ResizeHandle::topLeft)) << "frame grown by 4 view points";
}

TEST_F(RouterHitTest, ShapeKindsAndEllipseInteriors)
{
    QUuid e = put(withKind(AnnotationKind::shape(ShapeVariant::ellipse, { 100, 100, 200, 100 })));
    EXPECT_EQ(at({ 200, 150 }), Target::marquee()) << "an unselected ellipse is hit on its outline only";
    EXPECT_EQ(at({ 200, 102 }), Target::body(e));
    model->setSelection({ e });
    EXPECT_EQ(at({ 200, 150 }), Target::body(e));
    // Measured from the centre (200, 150) with half axes 100 and 50, 0.9² + 0.8² = 1.45, which is
    // more than 1 and so outside the ellipse.
    EXPECT_EQ(at({ 110, 110 }), Target::marquee()) << "a corner of the box outside the ellipse is not its body";
}

TEST(RouterStatics, HitsSelectedBodyByKind)
{
    // These annotations are never added to a model: the static checks work from the annotation,
    // the point and a tolerance or zoom alone.
    const auto pen = withKind(AnnotationKind::pen({ { 0, 0 }, { 100, 0 } }));
    EXPECT_TRUE(VeskInteractionRouter::hitsSelectedBody(pen, { 50, 5 }, 6));
    EXPECT_FALSE(VeskInteractionRouter::hitsSelectedBody(pen, { 50, 20 }, 6));
    const auto counter = withKind(AnnotationKind::counter({ 100, 100 }));
    // The reach is 14.4 + 6 = 20.4 per axis, so 19 off on both axes hits although the straight
    // distance is about 26.9; 21 off on one axis misses.
    EXPECT_TRUE(VeskInteractionRouter::hitsSelectedBody(counter, { 119, 119 }, 6)) << "half side 14.4, plus 6";
    EXPECT_FALSE(VeskInteractionRouter::hitsSelectedBody(counter, { 121, 100 }, 6));
    EXPECT_EQ(VeskInteractionRouter::handleTarget(counter, { 100, 100 }, 1), std::nullopt);
    EXPECT_EQ(
        VeskInteractionRouter::handleTarget(counter, { 80, 80 }, 1), Target::resize(counter.id, ResizeHandle::topLeft));
}

// --- Hover
// ----------------------------------------------------------------------------------

TEST_F(RouterHitTest, HoverReportsOnlyRealChanges)
{
    QUuid r = put(withKind(AnnotationKind::shape(ShapeVariant::filledRect, { 100, 100, 100, 100 })));
    router->mouseMoved({ 150, 150 }, noKeys);
    EXPECT_EQ(router->hoverTarget(), Target::body(r));
    // The counts are running totals, so this also fails if adding the annotation had already
    // raised a visual change.
    EXPECT_EQ(visualChanges, 1);
    router->mouseMoved({ 160, 170 }, noKeys);
    EXPECT_EQ(visualChanges, 1) << "same target, no redraw";
    router->mouseMoved({ 500, 500 }, noKeys);
    EXPECT_EQ(router->hoverTarget(), Target::marquee());
    EXPECT_EQ(visualChanges, 2);
    router->mouseExited();
    EXPECT_FALSE(router->hoverTarget());
    EXPECT_EQ(visualChanges, 3);
    // A second exit finds no hover target to clear and must not ask for another redraw.
    router->mouseExited();
    EXPECT_EQ(visualChanges, 3);
}

TEST_F(RouterHitTest, HoverStandsStillDuringAGesture)
{
    QUuid r = put(withKind(AnnotationKind::shape(ShapeVariant::filledRect, { 100, 100, 100, 100 })));
    router->mouseMoved({ 150, 150 }, noKeys);
    router->mouseDown({ 150, 150 }, noKeys, 1);
    // Both the position and the modifiers differ from the press, and neither may reach the hover
    // state while the gesture runs.
    router->mouseMoved({ 500, 500 }, optionKey);
    EXPECT_EQ(router->hoverTarget(), Target::body(r));
    EXPECT_EQ(router->hoverModifiers(), noKeys);
    // Escape ends the gesture while the button is still down, so hover stays frozen until mouseUp;
    // only the move after that updates it.
    router->handleEscape();
    router->mouseMoved({ 500, 500 }, noKeys);
    EXPECT_EQ(router->hoverTarget(), Target::body(r)) << "nor while the rest of the press is swallowed";
    router->mouseUp({ 500, 500 }, noKeys);
    router->mouseMoved({ 500, 500 }, noKeys);
    EXPECT_EQ(router->hoverTarget(), Target::marquee());
}

TEST_F(RouterHitTest, CursorFollowsTargetToolAndOption)
{
    using Shape = VeskPointerCursor::Shape;
    QUuid r = put(withKind(AnnotationKind::shape(ShapeVariant::filledRect, { 100, 100, 100, 100 })));
    QUuid a = put(arrowFrom({ 400, 400 }, { 500, 400 }));
    QUuid t = put(textBox({ 100, 300, 200, 50 }));
    EXPECT_EQ(router->cursorShape().shape, Shape::arrow) << "no hover target under select";

    router->mouseMoved({ 150, 150 }, noKeys);
    EXPECT_EQ(router->cursorShape().shape, Shape::openHand);
    // The target stays the same, so hover has to compare modifiers as well as targets, or the
    // cursor would not change to the copy shape.
    router->mouseMoved({ 150, 150 }, optionKey);
    EXPECT_EQ(router->cursorShape().shape, Shape::dragCopy) << "a modifier change alone switches it";
    router->mouseMoved({ 150, 150 }, noKeys);
    EXPECT_EQ(router->cursorShape().shape, Shape::openHand);

    // Nothing is selected here: under the select tool, handles of unselected annotations answer
    // too.
    router->mouseMoved({ 98, 202 }, noKeys);
    EXPECT_EQ(router->cursorShape(), (VeskPointerCursor { Shape::resize, ResizeHandle::bottomLeft }));
    router->mouseMoved({ 401, 401 }, noKeys);
    EXPECT_EQ(router->cursorShape().shape, Shape::crosshair) << "end point";
    router->mouseMoved({ 600, 100 }, noKeys);
    EXPECT_EQ(router->cursorShape().shape, Shape::arrow) << "marquee under select";

    model->setActiveTool(VeskToolKind::text);
    router->mouseMoved({ 200, 320 }, noKeys);
    EXPECT_EQ(router->cursorShape().shape, Shape::iBeam);
    router->mouseMoved({ 600, 100 }, noKeys);
    EXPECT_EQ(router->cursorShape().shape, Shape::crosshair) << "create under a creation tool";

    model->setActiveTool(VeskToolKind::select);
    router->mouseMoved({ 150, 150 }, noKeys);
    router->mouseDown({ 150, 150 }, noKeys, 1);
    EXPECT_EQ(router->cursorShape().shape, Shape::openHand) << "not yet dragging";
    // The press alone keeps the open hand; moving 10 units turns it into a drag.
    router->mouseDragged({ 160, 150 }, noKeys);
    EXPECT_EQ(router->cursorShape().shape, Shape::closedHand);
    router->mouseUp({ 160, 150 }, noKeys);

    model->setActiveTool(VeskToolKind::colorPicker);
    // No mouse move comes between the tool change and this check, so the cursor must depend on the
    // active tool and not just on the last hover target.
    EXPECT_EQ(router->cursorShape().shape, Shape::crosshair);
    model->setActiveTool(VeskToolKind::crop);
    router->mouseMoved({ 400, 300 }, noKeys);
    EXPECT_EQ(router->cursorShape().shape, Shape::openHand) << "inside the crop rectangle";
    (void)r;
    (void)a;
    (void)t;
}

// Sweeps a grid that reaches at least 70 units beyond the arrow's end points, so a shortcut that
// rejects too early or accepts too much shows up at some point.
TEST(RouterStatics, ArrowShortcutNeverChangesTheExactAnswer)
{
    for (double lineWidth : { 0.2, 3.0, 12.0, 40.0 }) {
        const auto arrow = arrowFrom({ 50, 60 }, { 250, 140 }, lineWidth);
        int hits = 0;
        for (double x = -20; x <= 320; x += 4) {
            for (double y = -20; y <= 220; y += 4) {
                const bool exact = VeskGeometry::hitTest(arrow, { x, y }, 6);
                EXPECT_EQ(VeskInteractionRouter::hitsSelectedBody(arrow, { x, y }, 6), exact)
                    << "line width " << lineWidth << " at " << x << ", " << y;
                hits += exact;
            }
        }
        // Guards against an empty proof: if no grid point hit the arrow, the comparison would pass
        // with both sides false throughout.
        EXPECT_GT(hits, 0);
    }
}

// The exact answer is a handle hit or a geometry hit; the router's combined check must agree with
// it at every grid point.
TEST_F(RouterHitTest, EllipseShortcutNeverChangesTheExactAnswer)
{
    // Besides an ordinary ellipse, this covers one only 6 wide, which the thicker lines fill
    // completely, and one of zero width, where dividing by the half axis would fail.
    for (VeskRect rect : { VeskRect(50, 60, 200, 80), VeskRect(50, 60, 6, 90), VeskRect(50, 60, 0, 40) }) {
        for (double lineWidth : { 1.0, 8.0, 30.0 }) {
            const auto ellipse = withKind(AnnotationKind::shape(ShapeVariant::ellipse, rect),
                VeskStyle(VeskColor::defaultAnnotationColor, lineWidth, 18, true, 12));
            // At zoom 0.25 the tolerance grows to 6 / 0.25 = 24 units and the handle reach to 32,
            // far more than the narrow ellipses measure across.
            for (double zoom : { 1.0, 0.25 }) {
                for (double x = 20; x <= 290; x += 3) {
                    for (double y = 30; y <= 180; y += 3) {
                        const bool exact = VeskInteractionRouter::handleTarget(ellipse, { x, y }, zoom).has_value()
                            || VeskGeometry::hitTest(ellipse, { x, y }, 6 / zoom);
                        EXPECT_EQ(router->hitsAnnotation(ellipse, true, {}, { x, y }, zoom), exact)
                            << "line width " << lineWidth << " zoom " << zoom << " at " << x << ", " << y;
                    }
                }
            }
        }
    }
}
