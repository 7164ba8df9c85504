/*
 * Checks what a drag does to existing objects, to the selection and to the crop rectangle. Some
 * tests send press, drag and release through the router, while the resize tests mostly build a
 * started gesture by hand and apply one step, which leaves out hit testing and the drag threshold.
 * A step is worked out from the document stored at the press plus the present pointer, so several
 * steps of one press must not add up. Tests that drag the same object repeatedly therefore pin
 * that document first.
 */
#include "InteractionRouterFixture.h"

#include "KivoVesk/VeskTextEffects.h"
#include "KivoVesk/VeskTextLayoutManager.h"

#include <cmath>

using namespace kivo;
using namespace kivo::test;
using Target = VeskInteractionRouter::Target;

namespace veskInteractionRouterDragTestLocal {

// Compares within 1e-9, because the expected boxes come out of divisions and ratios that need not
// be exact in doubles.
void expectRect(const VeskRect& actual, const VeskRect& expected, const std::string& what = {})
{
    EXPECT_NEAR(actual.minX(), expected.minX(), 1e-9) << what;
    EXPECT_NEAR(actual.minY(), expected.minY(), 1e-9) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

class RouterDragTest : public InteractionRouterTest {
protected:
    // Leaves nothing selected, so a test that needs a selection has to set it after this call.
    QUuid put(Annotation annotation)
    {
        QUuid id = add(std::move(annotation));
        model->setSelection({});
        return id;
    }

    // Hands out a reference into the model's document. Read or copy what is needed before the next
    // drag changes that document.
    const Annotation& annotation(const QUuid& id) const
    {
        for (const auto& a : model->document().annotations)
            if (a.id == id)
                return a;
        throw std::runtime_error("no such annotation");
    }

    // One drag step of a handle grabbed exactly on its point and moved by d,
    // as a started gesture from the present document.
    void dragHandle(
        const QUuid& id, ResizeHandle handle, VeskRect box, VeskPoint d, Qt::KeyboardModifiers modifiers = {})
    {
        VeskInteractionRouter::Gesture gesture;
        gesture.target = Target::resize(id, handle);
        // Starting exactly on the handle point makes the grab offset zero, so the handle moves by
        // exactly d.
        gesture.origin = VeskGeometry::handlePoints(box).at(handle);
        // Without a pinned document the drag starts from the result of the one before it.
        gesture.document = pressDocument ? *pressDocument : model->document();
        gesture.selection = { id };
        gesture.tool = model->activeTool();
        gesture.zoom = 1;
        // Marks the drag as under way, so even a step shorter than the drag threshold is applied.
        gesture.started = true;
        gesture.transformDocument = gesture.document;
        router->applyGesture(gesture, { gesture.origin.x + d.x, gesture.origin.y + d.y }, modifiers);
    }

    // Where repeated handle drags all start, as the steps of one press do.
    std::optional<VeskDocument> pressDocument;
};

// Expected results for one handle. With a kept ratio the box grows to cover the free result:
// topLeft gives 190 x 80 when free, and 190 wide at 2:1 needs a height of 95, so the top edge lies
// at 200 - 95 = 105. A side handle sets one length and centres the other: right gives 210 wide and
// 105 high around y = 150, hence 97.5.
struct DragHandleCase {
    ResizeHandle handle;
    VeskRect plain; // free boxes
    VeskRect ratio2; // boxes that keep 2:1 (emoji)
};

// The box (100, 100, 200, 100) with each handle moved by (10, 20).
const DragHandleCase dragHandleCases[] = {
    { ResizeHandle::topLeft, { 110, 120, 190, 80 }, { 110, 105, 190, 95 } },
    { ResizeHandle::top, { 100, 120, 200, 80 }, { 120, 120, 160, 80 } },
    { ResizeHandle::topRight, { 100, 120, 210, 80 }, { 100, 95, 210, 105 } },
    { ResizeHandle::right, { 100, 100, 210, 100 }, { 100, 97.5, 210, 105 } },
    { ResizeHandle::bottomRight, { 100, 100, 210, 120 }, { 100, 100, 240, 120 } },
    { ResizeHandle::bottom, { 100, 100, 200, 120 }, { 80, 100, 240, 120 } },
    { ResizeHandle::bottomLeft, { 110, 100, 190, 120 }, { 60, 100, 240, 120 } },
    { ResizeHandle::left, { 110, 100, 190, 100 }, { 110, 102.5, 190, 95 } },
};

} // namespace
using namespace veskInteractionRouterDragTestLocal;

TEST_F(RouterDragTest, EveryHandleOfBoxKinds)
{
    const VeskRect box(100, 100, 200, 100);
    for (const auto& c : dragHandleCases) {
        const std::string name(rawValue(c.handle));
        // Every kind gets a new object per handle. Earlier ones stay in the document, and each
        // drag addresses its target by id, so the overlap does no harm.
        QUuid shape = put(withKind(AnnotationKind::shape(ShapeVariant::ellipse, box)));
        dragHandle(shape, c.handle, box, { 10, 20 });
        EXPECT_EQ(annotation(shape).kind.as<AnnotationKind::Shape>()->variant, ShapeVariant::ellipse);
        expectRect(annotation(shape).kind.as<AnnotationKind::Shape>()->rect, c.plain, "shape " + name);

        QUuid blur = put(withKind(AnnotationKind::redact(box)));
        dragHandle(blur, c.handle, box, { 10, 20 });
        expectRect(annotation(blur).kind.as<AnnotationKind::Redact>()->rect, c.plain, "redaction " + name);

        QUuid emoji = put(withKind(AnnotationKind::emoji("🙂", box)));
        dragHandle(emoji, c.handle, box, { 10, 20 });
        const auto& e = annotation(emoji);
        expectRect(e.kind.as<AnnotationKind::Emoji>()->rect, c.ratio2, "emoji " + name);
        // The size in the style has to follow the box, or the two would disagree about how large
        // the emoji is.
        EXPECT_DOUBLE_EQ(e.style.fontSize, c.ratio2.width()) << "an emoji's size is its width";
        EXPECT_EQ(e.kind.as<AnnotationKind::Emoji>()->emoji, "🙂");

        QUuid square = put(rectangle(box, 2));
        // A plain rectangle resizes freely unless Shift is held; Shift then keeps the 2:1 of the
        // starting box, so the emoji column applies.
        dragHandle(square, c.handle, box, { 10, 20 }, shiftKey);
        expectRect(
            annotation(square).kind.as<AnnotationKind::Shape>()->rect, c.ratio2, "Shift keeps the ratio " + name);
        EXPECT_EQ(annotation(square).style.lineWidth, 2) << "the style stays";
    }
}

TEST_F(RouterDragTest, ResizeFromTheCentreWithOption)
{
    const VeskRect box(100, 100, 200, 100);
    QUuid r = put(rectangle(box));
    dragHandle(r, ResizeHandle::bottomRight, box, { 10, 20 }, optionKey);
    // The centre (200, 150) stays put and both sides move: the half width grows from 100 to 110
    // and the half height from 50 to 70, which gives 90 to 310 across and 80 to 220 down.
    expectRect(annotation(r).kind.as<AnnotationKind::Shape>()->rect, { 90, 80, 220, 140 });
}

TEST_F(RouterDragTest, ResizeStepsStartFromThePressDocument)
{
    const VeskRect box(100, 100, 200, 100);
    QUuid r = put(rectangle(box));
    model->setSelection({ r });
    const std::size_t steps = undoSteps();
    router->mouseDown({ 300, 200 }, noKeys,
        1); // bottomRight, grabbed 5.5 inside the handle point
    ASSERT_EQ(router->gesture()->target, Target::resize(r, ResizeHandle::bottomRight));
    // A far step first, then the final position twice. If steps built on one another, the detour
    // or the repeated step would show in the size.
    router->mouseDragged({ 400, 400 }, noKeys);
    router->mouseDragged({ 310, 220 }, noKeys);
    router->mouseDragged({ 310, 220 }, noKeys);
    expectRect(annotation(r).kind.as<AnnotationKind::Shape>()->rect, { 100, 100, 210, 120 },
        "only the press and the pointer count, and the grab offset is kept");
    router->mouseUp({ 310, 220 }, noKeys);
    // Three drag steps and the release make one undo step, and undoing it brings back the exact
    // starting box.
    EXPECT_EQ(undoSteps(), steps + 1);
    model->undo();
    EXPECT_EQ(annotation(r).kind.as<AnnotationKind::Shape>()->rect, box);
}

TEST_F(RouterDragTest, CounterResizesAsASquareFromItsCorner)
{
    QUuid c = put(withKind(AnnotationKind::counter({ 100, 100 })));
    const VeskRect bounds = VeskGeometry::bounds(annotation(c));
    // The side is 1.6 times the font size, so 28.8 belongs to size 18, and the box is centred on
    // the counter.
    expectRect(bounds, { 85.6, 85.6, 28.8, 28.8 });
    // Pinned so that each drag below starts again from size 18 and these bounds, whatever the drag
    // before it did.
    pressDocument = model->document();
    dragHandle(c, ResizeHandle::bottomRight, bounds, { 20, 20 });
    // The side becomes 28.8 + 20 = 48.8, and 48.8 / 1.6 = 30.5. The top left corner stays at 85.6,
    // so the centre moves to 85.6 + 24.4 = 110.
    EXPECT_NEAR(annotation(c).style.fontSize, 30.5, 1e-9);
    EXPECT_NEAR(annotation(c).kind.as<AnnotationKind::Counter>()->center.x, 110, 1e-9);
    EXPECT_NEAR(annotation(c).kind.as<AnnotationKind::Counter>()->center.y, 110, 1e-9);

    dragHandle(c, ResizeHandle::bottomRight, bounds, { 2000, 300 });
    EXPECT_EQ(annotation(c).style.fontSize, 96) << "never above 96";
    dragHandle(c, ResizeHandle::bottomRight, bounds, { -28, -28 });
    EXPECT_EQ(annotation(c).style.fontSize, 15) << "never below 15";
    // Size 15 has a side of 24, so the centre lies 12 from the fixed corner. The limit on the size
    // must not shift that corner.
    EXPECT_NEAR(annotation(c).kind.as<AnnotationKind::Counter>()->center.x, 85.6 + 12, 1e-9);

    dragHandle(c, ResizeHandle::topLeft, bounds, { 40, 40 });
    // The handle goes to 85.6 + 40 = 125.6, beyond the fixed corner at 114.4. The remaining 11.2
    // would be size 7, so the minimum of 15 applies and the centre lies 12 to the right of the
    // corner.
    EXPECT_NEAR(annotation(c).kind.as<AnnotationKind::Counter>()->center.x, 114.4 + 0.8 * 15, 1e-9)
        << "dragged past the opposite corner: the square lies on the far side of "
           "it";

    // With Option the size changes around the centre, which must come back exactly.
    dragHandle(c, ResizeHandle::bottomRight, bounds, { 20, 20 }, optionKey);
    EXPECT_EQ(annotation(c).kind.as<AnnotationKind::Counter>()->center, (VeskPoint { 100, 100 }));
}

TEST_F(RouterDragTest, PenPointsFollowTheirBox)
{
    QUuid p = put(withKind(AnnotationKind::pen({ { 100, 100 }, { 200, 150 }, { 300, 200 } })));
    // Points keep their relative place in the box. It doubles from 200 x 100 to 400 x 200, so the
    // middle point, 100 right and 50 down from the corner, ends up 200 right and 100 down.
    dragHandle(p, ResizeHandle::bottomRight, { 100, 100, 200, 100 }, { 200, 100 });
    EXPECT_EQ(annotation(p).kind, AnnotationKind::pen({ { 100, 100 }, { 300, 200 }, { 500, 300 } }));

    QUuid flat = put(withKind(AnnotationKind::pen({ { 100, 300 }, { 200, 300 } })));
    // A box of height 0 offers no vertical proportion to scale by. The new height is 40, and half
    // of it puts both points at 320.
    dragHandle(flat, ResizeHandle::bottomRight, { 100, 300, 100, 0 }, { 0, 40 });
    EXPECT_EQ(annotation(flat).kind, AnnotationKind::pen({ { 100, 320 }, { 200, 320 } }))
        << "a flat stroke goes to the middle of its new height";
}

TEST_F(RouterDragTest, TextSidesSetTheWidthCornersScaleTheFont)
{
    const QString words = "A few words that wrap when the box is narrow";
    QUuid t = put(textBox({ 100, 100, 300, 27 }, words));
    // A copy, because the drags below change the annotation while the effects need its original
    // style.
    const Annotation original = annotation(t);
    const VeskRect bounds = VeskGeometry::bounds(original);
    const VeskTextEffects effects = VeskTextEffects::forText(18, original.style.color, original.style.textOutline);
    pressDocument = model->document();

    // The vertical 7 must have no effect: a side handle changes the width alone, here from 300 to
    // 100.
    dragHandle(t, ResizeHandle::right, bounds, { -200, 7 });
    const auto& narrow = annotation(t);
    const VeskRect box = narrow.kind.as<AnnotationKind::Text>()->content.rect;
    EXPECT_EQ(narrow.style.fontSize, 18) << "a side handle keeps the font size";
    EXPECT_EQ(box.minX(), 100);
    EXPECT_EQ(box.width(), 100);
    EXPECT_EQ(box.height(), VeskTextLayoutManager::measure(words, 100, 18)) << "the height follows the text";
    EXPECT_GT(box.height(), 27);

    // Starts from the pinned 300 wide box again. Moving the left edge by 400 would carry it past
    // the right edge at 400, so the width stops at its minimum and the box does not flip.
    dragHandle(t, ResizeHandle::left, bounds, { 400, 0 });
    const VeskRect thinnest = annotation(t).kind.as<AnnotationKind::Text>()->content.rect;
    EXPECT_EQ(thinnest.width(), 18) << "never narrower than the font size";
    EXPECT_EQ(thinnest.maxX(), 400) << "the left handle keeps the right edge";

    // Widening by the full width of the bounds doubles the box. The corner keeps the proportions
    // although the pointer did not move down, so the font doubles as well.
    dragHandle(t, ResizeHandle::bottomRight, bounds, { bounds.width(), 0 });
    const auto& scaled = annotation(t);
    EXPECT_NEAR(scaled.style.fontSize, 36, 1e-9) << "twice the box, twice the font";
    EXPECT_GE(scaled.kind.as<AnnotationKind::Text>()->content.rect.minX(), effects.margin())
        << "kept inside the canvas less the effects margin";
}

TEST_F(RouterDragTest, TextBoxStaysInsideTheCanvas)
{
    QUuid t = put(textBox({ 600, 100, 150, 27 }, "Edge"));
    const VeskRect bounds = VeskGeometry::bounds(annotation(t));
    // The right edge would go from 750 to 1050 on a canvas 800 wide, so the width has to be cut to
    // fit.
    dragHandle(t, ResizeHandle::right, bounds, { 300, 0 });
    const VeskRect box = annotation(t).kind.as<AnnotationKind::Text>()->content.rect;
    const double margin
        = VeskTextEffects::forText(18, annotation(t).style.color, annotation(t).style.textOutline).margin();
    EXPECT_LE(box.maxX(), 800 - margin);
}

TEST_F(RouterDragTest, ImageLayersKeepTheirProportionsAtCornersUnlessShift)
{
    model->insertImages({ solidImage(400, 300) });
    QUuid layer = model->document().layers.back().id;
    // Sets a plain frame at the origin, so the numbers below do not depend on where inserting
    // placed the image.
    model->mutateDocument([](VeskDocument& d) { d.layers.back().frame = { 0, 0, 400, 300 }; });
    // Looks the frame up at each call, as every drag changes the document.
    auto frame = [&] { return model->document().layers.back().frame; };
    pressDocument = model->document();
    const VeskRect box(0, 0, 400, 300);

    // The free result would be 440 x 310. Keeping 4:3 at a width of 440 needs a height of 330,
    // which covers it.
    dragHandle(layer, ResizeHandle::bottomRight, box, { 40, 10 });
    expectRect(frame(), { 0, 0, 440, 330 });
    // Shift works the other way round than for shapes: it frees the proportions of an image.
    dragHandle(layer, ResizeHandle::bottomRight, box, { 40, 10 }, shiftKey);
    expectRect(frame(), { 0, 0, 440, 310 });
    // Both sides move by 40, which makes the width 480, and 4:3 makes the height 360. Around the
    // centre (200, 150) that starts at (-40, -30).
    dragHandle(layer, ResizeHandle::bottomRight, box, { 40, 10 }, optionKey);
    expectRect(frame(), { -40, -30, 480, 360 });
    // A side handle stretches the image, even without Shift.
    dragHandle(layer, ResizeHandle::right, box, { 40, 0 });
    expectRect(frame(), { 0, 0, 440, 300 });
}

TEST_F(RouterDragTest, EndPointsFollowThePointerAndSnapWithShift)
{
    QUuid a = put(arrowFrom({ 100, 100 }, { 300, 100 }));
    // Two units right and one down from the arrow's start, near enough to grab it; the flag true
    // in the target stands for that start.
    router->mouseDown({ 102, 101 }, noKeys, 1);
    ASSERT_EQ(router->gesture()->target, Target::endpoint(a, true));
    router->mouseDragged({ 150, 160 }, noKeys);
    EXPECT_EQ(annotation(a).kind, AnnotationKind::arrow({ 150, 160 }, { 300, 100 }))
        << "the point itself, no grab offset";
    // Seen from the fixed end the pointer is at (-100, 90), about 42 degrees, which snaps to 45.
    // The length of about 134.5 is kept, so the start lies about 95.13 left of and below the fixed
    // end.
    router->mouseDragged({ 200, 190 }, shiftKey);
    const auto* arrow = annotation(a).kind.as<AnnotationKind::Arrow>();
    const double length = std::hypot(100.0, 90.0);
    EXPECT_NEAR(arrow->from.x, 300 - length / std::sqrt(2.0), 1e-9) << "45 degrees about the fixed end";
    EXPECT_NEAR(arrow->from.y, 100 + length / std::sqrt(2.0), 1e-9);
    EXPECT_EQ(arrow->to, (VeskPoint { 300, 100 }));
    router->mouseUp({ 200, 190 }, shiftKey);
    EXPECT_EQ(model->selection(), std::set<QUuid> { a });

    QUuid l = put(withKind(AnnotationKind::line({ 100, 400 }, { 300, 400 })));
    // Here the press is close to the second point, so the other end stays at (100, 400).
    drag({ 299, 401 }, {}, { 350, 420 });
    EXPECT_EQ(annotation(l).kind, AnnotationKind::line({ 100, 400 }, { 350, 420 }));
}

TEST_F(RouterDragTest, MarqueeTakesWhatItEnclosesWhole)
{
    QUuid inside = put(withKind(AnnotationKind::shape(ShapeVariant::filledRect, { 110, 110, 50, 50 })));
    QUuid touching = put(withKind(AnnotationKind::shape(ShapeVariant::filledRect, { 180, 110, 50, 50 })));
    QUuid edge = put(withKind(AnnotationKind::redact({ 100, 300, 100, 100 })));
    QUuid earlier = put(withKind(AnnotationKind::counter({ 700, 500 })));

    router->mouseDown({ 90, 95 }, noKeys, 1);
    // The marquee covers x 90 to 200 and y 95 to 400. The second rectangle runs from 180 to 230
    // and sticks out, while the redaction ends exactly at (200, 400).
    router->mouseDragged({ 200, 400 }, noKeys);
    EXPECT_EQ(model->selection(), (std::set<QUuid> { inside, edge }))
        << "edges may coincide; one only touched is left; the capture's own "
           "image never";
    EXPECT_EQ(router->marqueeRect(), VeskRect(90, 95, 110, 305));
    router->mouseDragged({ 170, 170 }, noKeys);
    EXPECT_EQ(model->selection(), std::set<QUuid> { inside }) << "shrinking drops what it no longer holds";
    router->mouseUp({ 170, 170 }, noKeys);
    EXPECT_TRUE(model->selectionIsExplicit());

    model->setSelection({ earlier });
    router->mouseDown({ 250, 100 }, shiftKey, 1);
    // No Shift during the drag: what counts is the modifier held at the press. The marquee is
    // dragged to the left, covers x 170 to 250, and so takes the rectangle at 180 to 230.
    router->mouseDragged({ 170, 170 }, noKeys);
    EXPECT_EQ(model->selection(), (std::set<QUuid> { touching, earlier })) << "Shift at the press adds";
    router->mouseUp({ 170, 170 }, noKeys);
    // The four steps are the four annotations added at the top.
    EXPECT_EQ(undoSteps(), 4u) << "a marquee adds no history";

    model->setSelection({});
    // Begins and ends outside the canvas, so the marquee encloses everything. The count of 4 shows
    // the annotations are taken without the root image.
    router->mouseDown({ -10, -10 }, noKeys, 1);
    router->mouseDragged({ 900, 700 }, noKeys);
    EXPECT_FALSE(model->selection().count(rootID()));
    EXPECT_EQ(model->selection().size(), 4u);
    router->mouseUp({ 900, 700 }, noKeys);
}

TEST_F(RouterDragTest, CropCreationFollowsTheAspectAndShift)
{
    struct CropCase {
        const char* name;
        CropAspect aspect;
        Qt::KeyboardModifiers modifiers;
        VeskRect expected;
    };
    // The drag spans 100 x 50. 16:9 at a width of 100 needs a height of 56.25; Shift makes a free
    // crop square and releases a fixed aspect; Option takes the press point as the centre, giving
    // 10 - 100 = -90 and 10 - 50 = -40.
    const CropCase cases[] = {
        { "free", CropAspect::free, noKeys, { 10, 10, 100, 50 } },
        { "free with Shift", CropAspect::free, shiftKey, { 10, 10, 100, 100 } },
        { "16:9", CropAspect::sixteenNine, noKeys, { 10, 10, 100, 56.25 } },
        { "16:9 with Shift", CropAspect::sixteenNine, shiftKey, { 10, 10, 100, 50 } },
        { "free from the centre", CropAspect::free, optionKey, { -90, -40, 200, 100 } },
    };
    for (const auto& c : cases) {
        remakeModel(VeskDocument(solidImage(800, 600), 1));
        model->insertImages({ solidImage(100, 100) }); // room above and left of (10, 10) is not needed
        model->setActiveTool(VeskToolKind::crop);
        model->setCropAspect(c.aspect);
        // Moves the crop away from (10, 10), so the press falls outside it and starts a new
        // rectangle instead of moving the old one.
        model->setCropRect({ 300, 300, 100, 100 });
        const VeskRect bounds = model->cropSession()->bounds;
        router->mouseDown({ 10, 10 }, c.modifiers, 1);
        ASSERT_EQ(router->gesture()->target, Target::cropCreate()) << c.name;
        router->mouseDragged({ 110, 60 }, c.modifiers);
        // The expected box goes through the same fitting to the bounds, since some of them reach
        // outside the picture.
        expectRect(model->cropSession()->rect, fittedCropRect(c.expected, bounds), c.name);
        router->mouseUp({ 110, 60 }, c.modifiers);
        EXPECT_FALSE(model->editing());
    }
}

TEST_F(RouterDragTest, CropBodyMovesAndCropHandlesJumpToThePointer)
{
    model->setActiveTool(VeskToolKind::crop);
    model->setCropRect({ 100, 100, 300, 200 });
    drag({ 200, 200 }, {}, { 250, 230 });
    EXPECT_EQ(model->cropSession()->rect, VeskRect(150, 130, 300, 200));
    // The drag asks for 750 more to the right, but a crop 300 wide can start no further than 800 -
    // 300 = 500. Its size is kept.
    drag({ 250, 230 }, {}, { 1000, 230 });
    EXPECT_EQ(model->cropSession()->rect, VeskRect(500, 130, 300, 200)) << "held inside the bounds";

    // The press is 3 off the corner at (500, 130), yet the corner lands on the pointer itself. The
    // opposite corner (800, 330) stays, which leaves 280 x 170.
    drag({ 503, 133 }, {}, { 520, 160 });
    EXPECT_EQ(model->cropSession()->rect, VeskRect(520, 160, 280, 170)) << "the raw pointer, no grab offset";
    model->setCropAspect(CropAspect::square);
    // Read after the aspect is set, because that may already have reshaped the crop.
    const VeskRect square = model->cropSession()->rect;
    drag({ square.maxX(), square.maxY() }, {}, { square.maxX() - 100, square.maxY() - 20 });
    EXPECT_EQ(model->cropSession()->rect.width(), model->cropSession()->rect.height()) << "a fixed aspect holds";
}
