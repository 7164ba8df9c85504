/*
 * Puts the editor model through the commands that keys and menus give it and checks the document,
 * the selection and the undo history afterwards. The tests work on the fixture's model, whose
 * document starts with a single root layer on an 800 by 600 canvas. Where the number of undo steps
 * matters, a test notes the length of the history's past first and compares it after the command.
 * Time passes only when a test advances the fixture's clock, so the end of a nudge run can be hit
 * to the millisecond.
 */
#include "EditorModelFixture.h"

#include <chrono>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

TEST_F(EditorModelTest, ToolLettersOnlyWithoutCommandKeysAndWhenIdle)
{
    struct Case {
        QString characters;
        Qt::KeyboardModifiers modifiers;
        bool chosen;
    };
    // Shift and the keypad flag do not stop a letter, and upper case works like lower case.
    // Control, Alt and Meta each refuse it, as does text that is not exactly one character.
    for (Case c : { Case { "R", Qt::ShiftModifier, true }, Case { "r", Qt::ControlModifier, false },
             Case { "r", Qt::AltModifier, false }, Case { "r", Qt::MetaModifier, false }, Case { "rr", {}, false },
             Case { "", {}, false }, Case { "v", Qt::KeypadModifier, true } }) {
        // Back to the arrow in each round, because a choice is read below as any tool other than
        // the arrow. Without this, the tool chosen by "R" would still be active when the refused
        // cases are checked.
        model->setActiveTool(VeskToolKind::arrow);
        bool result = model->handleToolShortcut(c.characters, c.modifiers);
        EXPECT_EQ(result, c.chosen) << c.characters.toStdString() << " " << int(c.modifiers);
        EXPECT_EQ(model->activeTool() != VeskToolKind::arrow, c.chosen);
    }
    model->setActiveTool(VeskToolKind::arrow);
    // Each entry switches one busy state on and off again. It has to be off before the next round,
    // so that a refusal can come from that one state alone.
    std::vector<std::function<void(bool)>> busy {
        [&](bool on) { model->setIsEditingText(on); },
        [&](bool on) { model->setIsPointerGestureActive(on); },
        [&](bool on) { on ? model->beginEdit() : model->cancelEdit(); },
    };
    for (auto& state : busy) {
        state(true);
        EXPECT_FALSE(model->handleToolShortcut("t", {}));
        EXPECT_EQ(model->activeTool(), VeskToolKind::arrow);
        state(false);
    }
}

TEST_F(EditorModelTest, TabCyclesOverEverythingButTheRootLayer)
{
    // The root layer is left out of the list, so a document holding nothing else gives Tab nowhere
    // to go.
    EXPECT_TRUE(model->selectableObjectIDs().empty());
    model->selectNextObject(false);
    EXPECT_TRUE(model->selection().empty()) << "only the root layer: Tab does nothing";

    model->insertImages({ solidImage(20, 20) });
    // Inserting leaves the new layer as the whole selection, which is how its ID is found here.
    QUuid layer = *model->selection().begin();
    QUuid a = add(rectangle({ 0, 0, 10, 10 }));
    QUuid b = add(rectangle({ 20, 0, 10, 10 }));
    // Layers come first, then annotations, in the order they were added; the steps below walk this
    // list.
    EXPECT_EQ(model->selectableObjectIDs(), (std::vector<QUuid> { layer, a, b }));

    model->setSelection({});
    model->selectNextObject(false);
    EXPECT_EQ(model->selection(), std::set<QUuid> { layer });
    EXPECT_TRUE(model->selectionIsExplicit());
    model->setSelection({});
    // With nothing selected, going backwards starts at the end of the list, as going forwards
    // starts at its beginning.
    model->selectNextObject(true);
    EXPECT_EQ(model->selection(), std::set<QUuid> { b });
    model->selectNextObject(false);
    EXPECT_EQ(model->selection(), std::set<QUuid> { layer }) << "wraps";
    // In the list a has index 1 and b index 2. Counting from a gives b; counting from b would wrap
    // round to the layer.
    model->setSelection({ a, b });
    model->selectNextObject(false);
    EXPECT_EQ(model->selection(), std::set<QUuid> { b }) << "the first selected in list order leads";
}

TEST_F(EditorModelTest, DuplicateCopiesAnnotationsAndLayersInOneStep)
{
    QUuid a = add(rectangle({ 10, 10, 30, 30 }));
    // One annotation and one layer are selected together, so the single history step expected
    // below has to cover both kinds.
    model->setSelection({ a, rootID() });
    const std::size_t past = model->history().past().size();
    model->duplicateSelection(16, 16);

    ASSERT_EQ(model->document().annotations.size(), 2u);
    ASSERT_EQ(model->document().layers.size(), 2u);
    const Annotation& copy = model->document().annotations.back();
    EXPECT_NE(copy.id, a);
    // Moved by the offset, 10 + 16 = 26 on both axes, with the size unchanged.
    EXPECT_EQ(copy.kind.as<AnnotationKind::Shape>()->rect, VeskRect(26, 26, 30, 30));
    EXPECT_EQ(model->document().layers.back().frame, VeskRect(16, 16, 800, 600));
    // The copied layer starts at (16, 16) and is 800 by 600, so it ends at 816 and 616, and the
    // canvas grows to hold it.
    EXPECT_EQ(model->document().canvasBounds, VeskRect(0, 0, 816, 616)) << "grown at once outside a gesture";
    EXPECT_EQ(model->selection(), (std::set<QUuid> { copy.id, model->document().layers.back().id }));
    EXPECT_FALSE(model->selectionIsExplicit());
    EXPECT_EQ(model->history().past().size(), past + 1);

    model->undo();
    EXPECT_EQ(model->document().annotations.size(), 1u);
    EXPECT_EQ(model->document().layers.size(), 1u);
    // Undo also brings back the selection held before the duplication, not just the document.
    EXPECT_EQ(model->selection(), (std::set<QUuid> { a, rootID() }));

    model->setSelection({});
    model->duplicateSelection(16, 16);
    EXPECT_EQ(model->history().past().size(), past) << "nothing selected: no step";
}

TEST_F(EditorModelTest, DeleteAlwaysKeepsTheLastLayer)
{
    model->insertImages({ solidImage(20, 20), solidImage(30, 30) });
    QUuid a = add(rectangle({ 0, 0, 5, 5 }));
    // The back of the list is the topmost layer, here the second inserted image; it survives, not
    // the root.
    const QUuid last = model->document().layers.back().id;
    const VeskRect canvas = model->document().canvasBounds;
    std::set<QUuid> all { a };
    for (const auto& layer : model->document().layers)
        all.insert(layer.id);
    model->setSelection(all);
    model->deleteSelection();
    ASSERT_EQ(model->document().layers.size(), 1u);
    EXPECT_EQ(model->document().layers.front().id, last);
    EXPECT_EQ(model->selection(), std::set<QUuid> { last }) << "the survivor stays selected";
    EXPECT_TRUE(model->document().annotations.empty());
    // The canvas keeps its size although the layers that needed the room are gone.
    EXPECT_EQ(model->document().canvasBounds, canvas);
}

TEST_F(EditorModelTest, ArrowKeyRunsBecomeOneStep)
{
    QUuid a = add(rectangle({ 10, 10, 20, 20 }));
    QUuid b = add(rectangle({ 50, 10, 20, 20 }));
    model->setSelection({ a });
    const std::size_t past = model->history().past().size();
    // Each press starts the 300 ms wait afresh. Five presses 299 ms apart take 1495 ms and the run
    // is still open; if the wait were not restarted, the first one would end during the second
    // gap.
    for (int i = 0; i < 5; ++i) {
        model->nudge(1, 0);
        model->scheduleNudgeEnd();
        clock.advance(299ms);
    }
    EXPECT_TRUE(model->nudging());
    EXPECT_EQ(model->history().past().size(), past);
    // 299 + 1 = 300 ms after the last press the run ends, and the five moves become one step, from
    // x = 10 to 15.
    clock.advance(1ms);
    EXPECT_FALSE(model->nudging());
    EXPECT_EQ(model->history().past().size(), past + 1);
    EXPECT_EQ(annotation(a)->kind.as<AnnotationKind::Shape>()->rect, VeskRect(15, 10, 20, 20));

    // A different selection between two presses commits the first run.
    model->nudge(0, 10);
    model->setSelection({ b });
    model->nudge(0, 10);
    // Only the run on a is committed by now, making past + 2. The run on b stays open until
    // finishNudge makes it past + 3.
    EXPECT_EQ(model->history().past().size(), past + 2);
    model->finishNudge();
    EXPECT_EQ(model->history().past().size(), past + 3);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST_F(EditorModelTest, ANudgeEndOutlivingTheModelDoesNothing)
{
    QUuid a = add(rectangle({ 10, 10, 20, 20 }));
    model->setSelection({ a });
    model->nudge(1, 0);
    model->scheduleNudgeEnd();
    // The model goes while its nudge timer is still waiting, but the clock lives on. The timer has
    // to go with the model, or advancing the clock would call into a destroyed object.
    model.reset();
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
    clock.advance(1s);
}

TEST_F(EditorModelTest, ArrowKeysMoveTheCropInsideItsBounds)
{
    model->beginCrop();
    // The crop already touches the right and bottom edges: 700 + 100 = 800 and 500 + 100 = 600.
    // The nudge by (10, 10) therefore moves it on neither axis.
    model->setCropRect({ 700, 500, 100, 100 });
    model->nudge(10, 10);
    EXPECT_EQ(model->cropSession()->rect, VeskRect(700, 500, 100, 100));
    model->nudge(-10, 0);
    EXPECT_EQ(model->cropSession()->rect, VeskRect(690, 500, 100, 100));
    // Moving the crop leaves no undo step.
    EXPECT_TRUE(model->history().past().empty());
}

TEST_F(EditorModelTest, LayersMoveOneStepAsARun)
{
    model->insertImages({ solidImage(10, 10), solidImage(10, 10) });
    auto order = [&] {
        std::vector<QUuid> ids;
        for (const auto& layer : model->document().layers)
            ids.push_back(layer.id);
        return ids;
    };
    std::vector<QUuid> start = order(); // root, B, C
    const QUuid root = start[0], b = start[1], c = start[2];

    model->setSelection({ root, b });
    // Both selected layers pass c together and keep their own order, root below b.
    model->moveSelectedLayer(true);
    EXPECT_EQ(order(), (std::vector<QUuid> { c, root, b }));
    const std::size_t past = model->history().past().size();
    model->setSelection({ b });
    model->moveSelectedLayer(true);
    EXPECT_EQ(model->history().past().size(), past) << "the topmost layer does not move";
    model->setSelection({ root });
    // One place down only: from c, root, b to root, c, b.
    model->moveSelectedLayer(false);
    EXPECT_EQ(order(), (std::vector<QUuid> { root, c, b }));
}

TEST_F(EditorModelTest, EndPointsOnlyForArrowsAndLines)
{
    QUuid arrow = add(withKind(AnnotationKind::arrow({ 0, 0 }, { 10, 10 })));
    QUuid text = add(withKind(AnnotationKind::text({ "x", { 0, 0, 50, 30 } })));
    // False moves the end point and leaves the start at (0, 0).
    model->setEndpoint(arrow, false, { 40, 50 });
    EXPECT_EQ(*annotation(arrow)->kind.as<AnnotationKind::Arrow>(), (AnnotationKind::Arrow { { 0, 0 }, { 40, 50 } }));
    const std::size_t past = model->history().past().size();
    // A text has no end points and the fresh ID belongs to no annotation; both calls must leave
    // the history alone.
    model->setEndpoint(text, true, { 1, 1 });
    model->setEndpoint(QUuid::createUuid(), true, { 1, 1 });
    EXPECT_EQ(model->history().past().size(), past);
}

TEST_F(EditorModelTest, InsertedImagesStackBelowTheCanvas)
{
    model->insertImages({ solidImage(100, 50), solidImage(60, 40) });
    const auto& layers = model->document().layers;
    ASSERT_EQ(layers.size(), 3u);
    // The canvas is 600 high and a gap of 24 follows, so the first image starts at 624.
    EXPECT_EQ(layers[1].frame, VeskRect(0, 624, 100, 50));
    EXPECT_EQ(layers[2].frame, VeskRect(0, 624 + 50 + 24, 60, 40));
    EXPECT_EQ(model->selection(), (std::set<QUuid> { layers[1].id, layers[2].id }));
    EXPECT_FALSE(model->selectionIsExplicit());
    // The second image starts at 698 and is 40 high, which gives 738. Both images are narrower
    // than 800, so the width stays.
    EXPECT_EQ(model->document().canvasBounds, VeskRect(0, 0, 800, 738));
}
