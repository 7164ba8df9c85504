/*
 * Follows whole gestures from press to release and checks the document, the selection, the tool
 * and the undo history after them. A press becomes a drag once the pointer has moved far enough;
 * most drags then open a transaction on the model, which the release closes as one undo step or
 * drops if the object is too small. A text edit takes the open transaction over, and crop and
 * marquee drags add no history. Escape restores the state of the press and has the rest of it
 * ignored until the release, so a press must be followed by its release before the state settles.
 */
#include "InteractionRouterFixture.h"

#include "KivoVeskApp/Editor/VeskSettingsStore.h"

#include <cmath>

using namespace kivo;
using namespace kivo::test;
using Target = VeskInteractionRouter::Target;

namespace veskInteractionRouterGestureTestLocal {

class RouterGestureTest : public InteractionRouterTest {
protected:
    // Starts without a selection, so that what is selected later comes from the gesture under
    // test.
    QUuid put(Annotation annotation)
    {
        QUuid id = add(std::move(annotation));
        model->setSelection({});
        return id;
    }

    // Writes the setting to the stored defaults, where the test can change it between gestures.
    void setReturnToSelect(bool on) { defaults->setBool(VeskSettingsStore::returnToSelectKey, on); }
};

// One drag from press to release with the same modifiers throughout, and the object it should
// leave.
struct GestureCreationCase {
    const char* name;
    VeskToolKind tool;
    VeskPoint from;
    VeskPoint to;
    Qt::KeyboardModifiers modifiers;
    AnnotationKind expected;
};

} // namespace
using namespace veskInteractionRouterGestureTestLocal;

TEST_F(RouterGestureTest, EachToolCreatesItsShapeInOneUndoStep)
{
    // The offset (100, 3) lies under 2 degrees from horizontal, so Shift turns it flat. The length
    // is kept, not the horizontal part, so the tip lands at about 200.045 instead of 200.
    const double snapped = 100 + std::hypot(100.0, 3.0);
    // The Shift case takes the longer side, 60, for both. From the centre, the offset (50, 30) is
    // half the size, so the ellipse is 100 x 60 and starts at (50, 70). The blur runs up and left
    // and still has to come out with a positive size. A counter has no extent, so it sits at the
    // release point.
    const GestureCreationCase cases[] = {
        { "rect", VeskToolKind::rect, { 100, 100 }, { 200, 150 }, noKeys,
            AnnotationKind::shape(ShapeVariant::rect, { 100, 100, 100, 50 }) },
        { "filled square with Shift", VeskToolKind::filledRect, { 100, 100 }, { 160, 120 }, shiftKey,
            AnnotationKind::shape(ShapeVariant::filledRect, { 100, 100, 60, 60 }) },
        { "ellipse from the centre", VeskToolKind::ellipse, { 100, 100 }, { 150, 130 }, optionKey,
            AnnotationKind::shape(ShapeVariant::ellipse, { 50, 70, 100, 60 }) },
        { "line", VeskToolKind::line, { 100, 100 }, { 300, 120 }, noKeys,
            AnnotationKind::line({ 100, 100 }, { 300, 120 }) },
        { "arrow snapped", VeskToolKind::arrow, { 100, 100 }, { 200, 103 }, shiftKey,
            AnnotationKind::arrow({ 100, 100 }, { snapped, 100 }) },
        { "blur dragged up and left", VeskToolKind::blur, { 100, 100 }, { 50, 60 }, noKeys,
            AnnotationKind::redact({ 50, 60, 50, 40 }) },
        { "counter at the release", VeskToolKind::number, { 100, 100 }, { 200, 150 }, noKeys,
            AnnotationKind::counter({ 200, 150 }) },
        { "pen", VeskToolKind::draw, { 100, 100 }, { 200, 150 }, noKeys,
            AnnotationKind::pen({ { 100, 100 }, { 200, 150 } }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model per case, so the counts of one annotation and one undo step below are
        // absolute.
        remakeModel(VeskDocument(solidImage(800, 600), 1));
        model->setActiveTool(c.tool);
        router->mouseDown(c.from, c.modifiers, 1);
        router->mouseDragged(c.to, c.modifiers);
        // Checked between drag and release, the stretch in which the object exists but its undo
        // step is not yet complete.
        EXPECT_TRUE(model->editing()) << "the drag's transaction is open";
        EXPECT_TRUE(model->isPointerGestureActive());
        router->mouseUp(c.to, c.modifiers);

        ASSERT_EQ(model->document().annotations.size(), 1u);
        EXPECT_EQ(last().kind, c.expected);
        // The new object takes the style kept for its tool.
        EXPECT_EQ(last().style, model->style(c.tool));
        EXPECT_EQ(model->selection(), std::set<QUuid> { last().id });
        EXPECT_FALSE(model->editing());
        EXPECT_FALSE(model->isPointerGestureActive());
        EXPECT_EQ(undoSteps(), 1u);
        model->undo();
        EXPECT_TRUE(model->document().annotations.empty()) << "one undo removes the whole drag";
    }
}

TEST_F(RouterGestureTest, ShapeFollowsModifiersHeldAtEachStep)
{
    model->setActiveTool(VeskToolKind::rect);
    router->mouseDown({ 100, 100 }, noKeys, 1);
    // The same pointer position gives three shapes under three modifiers, so each step must be
    // worked out from the press point and not from the shape before it.
    router->mouseDragged({ 160, 120 }, shiftKey);
    EXPECT_EQ(last().kind, AnnotationKind::shape(ShapeVariant::rect, { 100, 100, 60, 60 }));
    router->mouseDragged({ 160, 120 }, noKeys);
    EXPECT_EQ(last().kind, AnnotationKind::shape(ShapeVariant::rect, { 100, 100, 60, 20 }));
    // The release counts as a step with its own modifiers. Option makes (100, 100) the centre, and
    // the offset (60, 20) gives 120 x 40 from (40, 80).
    router->mouseUp({ 160, 120 }, optionKey);
    EXPECT_EQ(last().kind, AnnotationKind::shape(ShapeVariant::rect, { 40, 80, 120, 40 }));
}

TEST_F(RouterGestureTest, TinyCreationsAreDiscardedWithoutAStep)
{
    // Turned on so that the tool check below proves something: with the setting off the tool would
    // stay in any case.
    setReturnToSelect(true);
    // One drag that ends close to its press, and whether the object survives.
    struct Tiny {
        const char* name;
        VeskToolKind tool;
        double zoom;
        VeskPoint release;
        bool kept;
    };
    // Each press at (100, 100); the drag first goes out to (200, 200).
    const Tiny cases[] = {
        { "arrow ends 2 view points apart at zoom 0.5", VeskToolKind::arrow, 0.5, { 104, 100 }, false },
        { "arrow ends 3 view points apart at zoom 0.5", VeskToolKind::arrow, 0.5, { 106, 100 }, true },
        { "line 2.9 view points", VeskToolKind::line, 1, { 102.9, 100 }, false },
        { "rectangle 1.5 x 40", VeskToolKind::rect, 1, { 101.5, 140 }, false },
        { "rectangle 1.5 x 40 at zoom 8", VeskToolKind::rect, 8, { 101.5, 140 }, false },
        { "rectangle 2 x 2", VeskToolKind::rect, 1, { 102, 102 }, true },
        { "blur 40 x 1", VeskToolKind::blur, 1, { 140, 101 }, false },
        { "counter never tiny", VeskToolKind::number, 1, { 100, 100 }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remakeModel(VeskDocument(solidImage(800, 600), 1));
        QUuid before = put(rectangle({ 600, 400, 50, 50 }));
        // Creating an object replaces the selection, so something must be selected first to see it
        // return.
        model->setSelection({ before });
        const std::size_t steps = undoSteps();
        model->setZoom(c.zoom);
        model->setActiveTool(c.tool);
        // Going out to (200, 200) first makes sure the drag has started and the object exists
        // before it shrinks; otherwise the press could count as a click.
        drag({ 100, 100 }, { { 200, 200 } }, c.release);
        EXPECT_EQ(model->document().annotations.size(), c.kept ? 2u : 1u);
        // A discarded object must leave the history as it was, with no empty step to undo.
        EXPECT_EQ(undoSteps(), steps + (c.kept ? 1 : 0));
        EXPECT_FALSE(model->editing());
        if (!c.kept) {
            EXPECT_EQ(model->selection(), std::set<QUuid> { before }) << "the selection comes back";
            EXPECT_EQ(model->activeTool(), c.tool) << "no return to select for a discarded object";
        }
    }
}

TEST_F(RouterGestureTest, PenStrokeKeepsSpacedPointsAndIsSmoothedOnce)
{
    model->setActiveTool(VeskToolKind::draw);
    // The release repeats the last drag position, and that must not add a fourth point.
    drag({ 100, 100 }, { { 110, 100 }, { 120, 110 } }, { 120, 110 });
    const auto* pen = last().kind.as<AnnotationKind::Pen>();
    ASSERT_TRUE(pen);
    ASSERT_EQ(pen->points.size(), 3u);
    EXPECT_EQ(pen->points[0], (VeskPoint { 100, 100 }));
    // Across, (100 + 2 x 110 + 120) / 4 = 110; down, (100 + 2 x 100 + 110) / 4 = 102.5. The end
    // points have a neighbour on one side only and stay as drawn.
    EXPECT_EQ(pen->points[1], (VeskPoint { 110, 102.5 })) << "(previous + 2 x itself + next) / 4";
    EXPECT_EQ(pen->points[2], (VeskPoint { 120, 110 }));
    EXPECT_EQ(undoSteps(), 1u) << "smoothing is part of the same step";

    drag({ 300, 300 }, {}, { 310, 300 });
    EXPECT_EQ(last().kind, AnnotationKind::pen({ { 300, 300 }, { 310, 300 } })) << "two points are not smoothed";

    model->setZoom(2);
    router->mouseDown({ 400, 400 }, noKeys, 1);
    router->mouseDragged({ 402, 400 }, noKeys);
    // 0.7 units from the last kept point, so it is dropped. The next, at 402.8, is measured from
    // 402 and not from the dropped one; 0.8 is enough.
    router->mouseDragged({ 402.7, 400 }, noKeys);
    router->mouseDragged({ 402.8, 400 }, noKeys);
    router->mouseDragged({ 403.6, 400 }, noKeys);
    EXPECT_EQ(router->gesture()->points,
        (std::vector<VeskPoint> { { 400, 400 }, { 402, 400 }, { 402.8, 400 }, { 403.6, 400 } }))
        << "a point is kept 1.5 view points (0.75 units at zoom 2) from the last "
           "kept one";
    router->mouseUp({ 403.6, 400 }, noKeys);
}

TEST_F(RouterGestureTest, PressBecomesADragAtThreeViewPoints)
{
    QUuid r = put(withKind(AnnotationKind::shape(ShapeVariant::filledRect, { 100, 100, 100, 100 })));
    // At zoom 2 three view points are 1.5 units, so 1.45 stays a click and 1.5 is a drag.
    model->setZoom(2);
    router->mouseDown({ 150, 150 }, noKeys, 1);
    router->mouseDragged({ 151.45, 150 }, noKeys);
    EXPECT_FALSE(router->gesture()->started);
    router->mouseUp({ 151.45, 150 }, noKeys);
    EXPECT_EQ(model->selection(), std::set<QUuid> { r }) << "a click selects";
    EXPECT_EQ(model->document().annotations[0].kind.as<AnnotationKind::Shape>()->rect, VeskRect(100, 100, 100, 100));
    const std::size_t steps = undoSteps();

    router->mouseDown({ 150, 150 }, noKeys, 1);
    // No drag event comes in between, as can happen with a quick movement. The object moves by the
    // full 1.5; the threshold is not taken off.
    router->mouseUp({ 151.5, 150 }, noKeys);
    EXPECT_EQ(model->document().annotations[0].kind.as<AnnotationKind::Shape>()->rect, VeskRect(101.5, 100, 100, 100))
        << "the release itself starts and finishes the drag";
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_FALSE(model->isPointerGestureActive());
    EXPECT_FALSE(router->gesture());
}

TEST_F(RouterGestureTest, ClicksSelectToggleAndClear)
{
    QUuid a = put(withKind(AnnotationKind::shape(ShapeVariant::filledRect, { 100, 100, 50, 50 })));
    QUuid b = put(withKind(AnnotationKind::shape(ShapeVariant::filledRect, { 300, 100, 50, 50 })));
    click({ 120, 120 });
    EXPECT_EQ(model->selection(), std::set<QUuid> { a });
    EXPECT_TRUE(model->selectionIsExplicit());
    click({ 320, 120 }, shiftKey);
    EXPECT_EQ(model->selection(), (std::set<QUuid> { a, b }));
    // Needed so that a group can be grabbed by one of its members without falling apart.
    click({ 120, 120 });
    EXPECT_EQ(model->selection(), (std::set<QUuid> { a, b })) << "a plain click in a multiple selection keeps it";
    click({ 120, 120 }, shiftKey);
    EXPECT_EQ(model->selection(), std::set<QUuid> { b }) << "Shift-click removes a selected object";
    // A Shift-click that misses must not throw away a selection being gathered.
    click({ 600, 500 }, shiftKey);
    EXPECT_EQ(model->selection(), std::set<QUuid> { b }) << "Shift keeps it on empty canvas";
    // Kept to show that clearing the selection is reported to the listeners, although the document
    // does not change.
    const int changes = onChangeCount;
    click({ 600, 500 });
    EXPECT_TRUE(model->selection().empty());
    EXPECT_GT(onChangeCount, changes);
    EXPECT_EQ(undoSteps(), 2u) << "clicks add no history (two steps are the two annotations)";
}

TEST_F(RouterGestureTest, HandlePressSelectsAtOnce)
{
    QUuid a = put(rectangle({ 100, 100, 100, 100 }, 0));
    QUuid b = put(rectangle({ 300, 100, 100, 100 }, 0));
    model->setSelection({ a });
    // Four units outside the corner of b, which is not selected: handles can be grabbed on
    // unselected objects too. The selection is checked before the release, as it changes on the
    // press.
    router->mouseDown({ 404, 204 }, noKeys, 1);
    EXPECT_EQ(router->gesture()->target, Target::resize(b, ResizeHandle::bottomRight));
    EXPECT_EQ(model->selection(), std::set<QUuid> { b });
    router->mouseUp({ 404, 204 }, noKeys);
    model->setSelection({ a });
    router->mouseDown({ 404, 204 }, shiftKey, 1);
    EXPECT_EQ(model->selection(), (std::set<QUuid> { a, b })) << "with Shift it is added";
    router->mouseUp({ 404, 204 }, shiftKey);
}

TEST_F(RouterGestureTest, CreationToolOverATextDrawsClicksOrEdits)
{
    // A text lying under a creation tool, where the same press can mean three things and only what
    // follows tells them apart.
    QUuid t = put(textBox({ 100, 100, 200, 50 }));
    model->setActiveTool(VeskToolKind::arrow);

    click({ 200, 120 });
    EXPECT_EQ(model->selection(), std::set<QUuid> { t });
    EXPECT_TRUE(editTextCalls.empty()) << "a single click only selects it";
    // The click must not leave an arrow behind.
    EXPECT_EQ(model->document().annotations.size(), 1u);

    // Cleared before each part, so the selection from the click before cannot influence the next
    // press.
    model->setSelection({});
    drag({ 200, 120 }, {}, { 260, 130 });
    ASSERT_EQ(model->document().annotations.size(), 2u);
    EXPECT_EQ(last().kind, AnnotationKind::arrow({ 200, 120 }, { 260, 130 })) << "a drag draws over the text";

    model->setSelection({});
    // The request carries the point and asks for the word there to be selected, unlike a single
    // click with the text tool.
    doubleClick({ 150, 140 });
    ASSERT_EQ(editTextCalls.size(), 1u);
    EXPECT_EQ(editTextCalls[0].id, t);
    EXPECT_EQ(editTextCalls[0].point, (VeskPoint { 150, 140 }));
    EXPECT_TRUE(editTextCalls[0].selectsWord);
}

TEST_F(RouterGestureTest, TextToolEditsClicksCreatesAndDraws)
{
    QUuid t = put(textBox({ 100, 100, 200, 50 }));
    model->setActiveTool(VeskToolKind::text);
    click({ 200, 120 });
    ASSERT_EQ(editTextCalls.size(), 1u);
    EXPECT_EQ(editTextCalls[0].id, t);
    EXPECT_EQ(editTextCalls[0].point, (VeskPoint { 200, 120 }));
    EXPECT_FALSE(editTextCalls[0].selectsWord);
    // Editing an existing text by a click leaves the transaction to the editing session; the
    // router has opened none.
    EXPECT_FALSE(model->editing());

    click({ 400, 300 });
    ASSERT_EQ(editTextCalls.size(), 2u);
    ASSERT_EQ(model->document().annotations.size(), 2u);
    EXPECT_EQ(editTextCalls[1].id, last().id);
    EXPECT_EQ(editTextCalls[1].point, (VeskPoint { 400, 300 }));
    // The click point becomes the top left corner of a box of default size, 160 x 27.
    EXPECT_EQ(last().kind.as<AnnotationKind::Text>()->content.rect, VeskRect(400, 300, 160, 27));
    EXPECT_TRUE(model->editing()) << "the editing session owns the transaction";
    // Plays the part of the text session, which would close the transaction when it ends. The
    // count of steps below is taken after this.
    model->commitEdit();

    const std::size_t steps = undoSteps();
    drag({ 100, 400 }, {}, { 300, 460 });
    ASSERT_EQ(editTextCalls.size(), 3u);
    // A drawn box is new and empty, so there is no click point to place the cursor at.
    EXPECT_EQ(editTextCalls[2].point, std::nullopt);
    EXPECT_EQ(last().kind.as<AnnotationKind::Text>()->content.rect, VeskRect(100, 400, 200, 60));
    EXPECT_TRUE(model->editing());
    model->commitEdit();
    // Drawing the box and the text session after it share one step.
    EXPECT_EQ(undoSteps(), steps + 1);
}

TEST_F(RouterGestureTest, ClickCreationByToolAndClickCount)
{
    model->setActiveTool(VeskToolKind::number);
    click({ 100, 100 });
    EXPECT_EQ(last().kind, AnnotationKind::counter({ 100, 100 }));
    model->setActiveTool(VeskToolKind::draw);
    click({ 200, 100 });
    EXPECT_EQ(last().kind, AnnotationKind::pen({ { 200, 100 } }));
    model->setSelectedEmoji("🙂");
    model->setActiveTool(VeskToolKind::emoji);
    click({ 300, 100 });
    // The emoji is a square as wide as its font size, at least 1, centred on the click.
    const double side = std::max(model->style(VeskToolKind::emoji).fontSize, 1.0);
    EXPECT_EQ(last().kind, AnnotationKind::emoji("🙂", { 300 - side / 2, 100 - side / 2, side, side }));
    // Counter, dot and emoji: one step each, closed by the click itself.
    EXPECT_EQ(undoSteps(), 3u);
    EXPECT_FALSE(model->editing());

    model->setActiveTool(VeskToolKind::rect);
    click({ 400, 100 });
    EXPECT_EQ(model->document().annotations.size(), 3u) << "a click makes no rectangle";
    EXPECT_TRUE(model->selection().empty()) << "and acts as a click on empty canvas";

    model->setActiveTool(VeskToolKind::number);
    // Something must be selected for the clearing to be visible.
    model->setSelection({ last().id });
    // The last argument is the click count. Without the check on it a double-click would leave two
    // counters.
    click({ 500, 100 }, noKeys, 2);
    EXPECT_EQ(model->document().annotations.size(), 3u) << "the second press of a double-click creates nothing";
    EXPECT_TRUE(model->selection().empty());
    model->setSelection({ last().id });
    // Shift protects the selection here as it does on empty canvas.
    click({ 500, 100 }, shiftKey, 2);
    EXPECT_EQ(model->selection(), std::set<QUuid> { last().id });
}

TEST_F(RouterGestureTest, ReturnToSelectSparesPenAndCounter)
{
    // The pen and the counter keep their tool even with the setting on, so several strokes or
    // numbers can follow one another.
    setReturnToSelect(true);
    model->setActiveTool(VeskToolKind::number);
    click({ 100, 100 });
    EXPECT_EQ(model->activeTool(), VeskToolKind::number);
    model->setActiveTool(VeskToolKind::draw);
    drag({ 100, 200 }, { { 150, 220 } }, { 200, 250 });
    EXPECT_EQ(model->activeTool(), VeskToolKind::draw);
    model->setActiveTool(VeskToolKind::rect);
    drag({ 300, 300 }, {}, { 400, 400 });
    EXPECT_EQ(model->activeTool(), VeskToolKind::select);

    // The same drag with the setting off, so the tool change above is due to the setting alone.
    setReturnToSelect(false);
    model->setActiveTool(VeskToolKind::rect);
    drag({ 300, 450 }, {}, { 400, 550 });
    EXPECT_EQ(model->activeTool(), VeskToolKind::rect);
}

TEST_F(RouterGestureTest, MoveWithAxisLockAndOptionCopy)
{
    QUuid r = put(withKind(AnnotationKind::shape(ShapeVariant::filledRect, { 100, 100, 100, 100 })));
    // Gives a null rectangle for an unknown id, so a lost object fails the comparison instead of
    // crashing the test.
    auto rectOf = [&](const QUuid& id) {
        for (const auto& a : model->document().annotations)
            if (a.id == id)
                return a.kind.as<AnnotationKind::Shape>()->rect;
        return VeskRect::null();
    };
    // On the way the offset is (5, 40), mainly vertical, and at the end (10, 10). The axis is
    // chosen anew at each step from the whole offset, so the earlier vertical lock does not stick;
    // a tie goes to the horizontal.
    drag({ 150, 150 }, { { 155, 190 } }, { 160, 160 }, shiftKey);
    EXPECT_EQ(rectOf(r), VeskRect(110, 100, 100, 100)) << "(10, 10) locks to the horizontal";
    EXPECT_EQ(model->selection(), std::set<QUuid> { r });
    drag({ 150, 150 }, {}, { 153, 160 }, shiftKey);
    EXPECT_EQ(rectOf(r), VeskRect(110, 110, 100, 100)) << "(3, 10) moves only vertically";

    const std::size_t steps = undoSteps();
    // The copy moves by the whole offset (50, 30), from (110, 110) to (160, 140). The two drag
    // steps must not make two copies.
    drag({ 150, 150 }, { { 170, 170 } }, { 200, 180 }, optionKey);
    ASSERT_EQ(model->document().annotations.size(), 2u);
    EXPECT_EQ(rectOf(r), VeskRect(110, 110, 100, 100)) << "the original stays";
    EXPECT_EQ(last().kind.as<AnnotationKind::Shape>()->rect, VeskRect(160, 140, 100, 100));
    // The selection passes to the copy, so the next move would take it and not the original.
    EXPECT_EQ(model->selection(), std::set<QUuid> { last().id });
    EXPECT_EQ(undoSteps(), steps + 1);
    model->undo();
    EXPECT_EQ(model->document().annotations.size(), 1u) << "one undo removes the copy";
}

TEST_F(RouterGestureTest, UndoIsRefusedDuringADrag)
{
    QUuid r = put(withKind(AnnotationKind::shape(ShapeVariant::filledRect, { 100, 100, 100, 100 })));
    router->mouseDown({ 150, 150 }, noKeys, 1);
    router->mouseDragged({ 170, 150 }, noKeys);
    // If this were carried out, it would take away the rectangle being dragged, since adding it is
    // the latest step.
    model->undo();
    EXPECT_EQ(model->document().annotations.size(), 1u);
    router->mouseUp({ 170, 150 }, noKeys);
    // The drag goes on after the refused undo and ends at its full offset of 20.
    EXPECT_EQ(model->document().annotations[0].kind.as<AnnotationKind::Shape>()->rect, VeskRect(120, 100, 100, 100));
    (void)r;
}

TEST_F(RouterGestureTest, EscapeDuringAMovePutsEverythingBack)
{
    QUuid a = put(withKind(AnnotationKind::shape(ShapeVariant::filledRect, { 100, 100, 100, 100 })));
    QUuid b = put(withKind(AnnotationKind::shape(ShapeVariant::filledRect, { 300, 100, 100, 100 })));
    model->setSelection({ b });
    // A full copy, so the comparison covers everything in the document and not just the moved
    // rectangle.
    const VeskDocument before = model->document();
    const std::size_t steps = undoSteps();

    router->mouseDown({ 150, 150 }, noKeys, 1);
    router->mouseDragged({ 200, 200 }, noKeys);
    // The move has already changed the selection from b to a, so Escape has two things to restore.
    EXPECT_EQ(model->selection(), std::set<QUuid> { a });
    router->handleEscape();
    EXPECT_EQ(model->document(), before);
    EXPECT_EQ(model->selection(), std::set<QUuid> { b });
    // The button is still held, and further events of this press will arrive. They are swallowed
    // until the release, or the cancelled move would start again.
    EXPECT_TRUE(router->swallowingDrag());
    EXPECT_TRUE(model->isPointerGestureActive()) << "the press is still down";
    router->mouseDragged({ 250, 250 }, noKeys);
    router->mouseUp({ 250, 250 }, noKeys);
    EXPECT_EQ(model->document(), before) << "the rest of the press is ignored";
    EXPECT_FALSE(model->isPointerGestureActive());
    // The release ends the swallowing, so that the next press works normally.
    EXPECT_FALSE(router->swallowingDrag());
    EXPECT_EQ(undoSteps(), steps);
}

TEST_F(RouterGestureTest, EscapeWithoutAGestureClearsThenLeavesTheTool)
{
    QUuid a = put(rectangle({ 100, 100, 100, 100 }));
    model->setActiveTool(VeskToolKind::rect);
    model->setSelection({ a });
    // Escape takes one thing at a time: first the selection, and with nothing selected, the tool.
    router->handleEscape();
    EXPECT_TRUE(model->selection().empty());
    EXPECT_EQ(model->activeTool(), VeskToolKind::rect);
    router->handleEscape();
    EXPECT_EQ(model->activeTool(), VeskToolKind::select);

    // With the picker the order is reversed, so leaving it does not cost the selection.
    model->setActiveTool(VeskToolKind::colorPicker);
    model->setSelection({ a });
    router->handleEscape();
    EXPECT_EQ(model->activeTool(), VeskToolKind::select);
    EXPECT_EQ(model->selection(), std::set<QUuid> { a }) << "the picker goes first";

    int finished = 0;
    // Counts how often the router asks for the text session to end. While text is edited, Escape
    // goes there first and leaves the selection alone.
    model->setFinishTextSession([&] { ++finished; });
    model->setIsEditingText(true);
    router->handleEscape();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(model->selection(), std::set<QUuid> { a });
}

TEST_F(RouterGestureTest, EscapeInACropDragRestoresTheRectThenDropsTheSession)
{
    // Set before the crop tool is chosen and changed again while cropping, so that the two zooms
    // can be told apart at the end.
    model->setZoom(0.5);
    model->setActiveTool(VeskToolKind::crop);
    model->setZoom(0.8);
    model->setCropRect({ 100, 100, 300, 200 });
    // A copy, because the drag changes the session and Escape has to bring back this state.
    const VeskCropSession session = *model->cropSession();
    const std::size_t steps = undoSteps();

    router->mouseDown({ 250, 200 }, noKeys, 1);
    router->mouseDragged({ 300, 260 }, noKeys);
    EXPECT_EQ(model->cropSession()->rect, VeskRect(150, 160, 300, 200));
    // The crop rectangle lives in the session and not in the document, so there is nothing to undo
    // yet.
    EXPECT_FALSE(model->editing()) << "crop gestures open no transaction";
    router->handleEscape();
    EXPECT_EQ(model->cropSession(), session);
    // Ends the cancelled press. Without it the second Escape would come while that press is still
    // being swallowed.
    router->mouseUp({ 300, 260 }, noKeys);

    // With no drag under way, Escape leaves cropping altogether.
    router->handleEscape();
    EXPECT_FALSE(model->cropSession());
    EXPECT_EQ(model->zoom(), 0.5) << "the zoom of before cropping";
    EXPECT_EQ(model->activeTool(), VeskToolKind::select);
    EXPECT_FALSE(model->document().crop) << "dropped, not applied";
    EXPECT_EQ(undoSteps(), steps);
}

TEST_F(RouterGestureTest, PressesThatStartNoGesture)
{
    // While text is being edited a press must not start a gesture under the session.
    model->setIsEditingText(true);
    router->mouseDown({ 100, 100 }, noKeys, 1);
    EXPECT_FALSE(router->gesture());
    EXPECT_FALSE(model->isPointerGestureActive());
    model->setIsEditingText(false);

    model->setActiveTool(VeskToolKind::colorPicker);
    // The picker does its work on the press itself, so there is no gesture that a release would
    // have to end.
    router->mouseDown({ 120, 130 }, noKeys, 1);
    EXPECT_EQ(pickedAt, (std::vector<VeskPoint> { { 120, 130 } }));
    EXPECT_FALSE(router->gesture());
    EXPECT_FALSE(model->isPointerGestureActive());
}

TEST_F(RouterGestureTest, DragWithAToolThatMakesNothingIsSwallowed)
{
    // This tool draws no object, so the drag has nothing to create and must end without an open
    // transaction.
    model->setActiveTool(VeskToolKind::addImage);
    drag({ 100, 100 }, { { 150, 150 } }, { 200, 200 });
    EXPECT_TRUE(model->document().annotations.empty());
    EXPECT_FALSE(model->editing());
    EXPECT_FALSE(router->swallowingDrag());
    EXPECT_FALSE(model->isPointerGestureActive());

    // Released far from the press with no drag event between.
    router->mouseDown({ 100, 100 }, noKeys, 1);
    // The release has to start the drag, find that nothing can be made, and end the swallowing,
    // all in one call.
    router->mouseUp({ 200, 200 }, noKeys);
    EXPECT_FALSE(router->swallowingDrag()) << "the release ends the press: hover follows the pointer again";
    EXPECT_FALSE(model->isPointerGestureActive());
    router->mouseMoved({ 300, 300 }, noKeys);
    // The hover target is worked out again, which would not happen if the press still counted as
    // swallowed.
    EXPECT_EQ(router->hoverTarget(), Target::create());
}

TEST_F(RouterGestureTest, VisualChangesAfterPressesAndSteps)
{
    router->mouseDown({ 100, 100 }, noKeys, 1);
    // Exact counts: one redraw for the press and one for the step, so neither is missed or sent
    // twice.
    EXPECT_EQ(visualChanges, 1);
    const int changes = onChangeCount;
    router->mouseDragged({ 200, 200 }, noKeys);
    EXPECT_EQ(visualChanges, 2);
    EXPECT_GT(onChangeCount, changes) << "a marquee step tells the bars";
    EXPECT_EQ(router->marqueeRect(), VeskRect(100, 100, 100, 100));
    router->mouseUp({ 200, 200 }, noKeys);
    // The marquee ends with the release, so nothing is left to draw.
    EXPECT_FALSE(router->marqueeRect());
}
