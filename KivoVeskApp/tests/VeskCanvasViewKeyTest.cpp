/*
 * Tests the canvas's keyboard handling by sending it key events and checking the model, the
 * clipboard and the callbacks afterwards. press() plays the event sequence for one key and reports
 * whether the canvas claimed it ahead of the menus, which is a separate matter from whether the
 * key did anything. The cases run from command keys with Control, through plain keys such as
 * arrows, Delete, Tab and tool letters, to the narrower sets that work during a crop or a drag.
 * Most start from addRect(), whose rectangle is selected once added.
 */
#include "KivoVeskApp/tests/CanvasViewFixture.h"

#include "KivoVeskApp/Canvas/VeskCanvasKeys.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>

namespace kivo::test {
namespace {

Annotation keyTestArrow(VeskPoint from, VeskPoint to)
{
    return withKind(AnnotationKind::arrow(from, to));
}

class CanvasKeyTest : public CanvasViewTest {
protected:
    // One key press as the window delivers it: the shortcut override first,
    // then the press itself when nobody else took it. Returns whether the
    // canvas claimed the key ahead of the window's menu shortcuts.
    bool press(int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {})
    {
        QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, text);
        // Qt creates key events as accepted, so without this each key would look claimed.
        override.ignore();
        QCoreApplication::sendEvent(canvas.get(), &override);
        // The press is sent whatever became of the override, so a key that returns false here may
        // still have acted.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(canvas.get(), &event);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(canvas.get(), &release);
        return override.isAccepted();
    }

    QUuid addRect() { return add(rectangle({ 100, 100, 50, 40 })); }
    // Needs the id of an existing shape annotation; for a missing id or another kind there is no
    // rectangle to read.
    VeskRect rectOf(const QUuid& id) { return annotation(id)->kind.as<AnnotationKind::Shape>()->rect; }
};

TEST(CanvasKeyTableTest, EveryRowMapsBothWays)
{
    for (const VeskCanvasKeyCode& row : veskCanvasKeyCodes) {
        EXPECT_EQ(canvasKeyForQtKey(row.qtKey), row.key);
        EXPECT_EQ(canvasKeyForVirtualKeyCode(row.virtualKeyCode), row.key);
    }
    EXPECT_EQ(canvasKeyForVirtualKeyCode(53), VeskCanvasKey::escape);
    // Qt reports Shift+Tab as Key_Backtab, so both codes have to lead to the same canvas key.
    EXPECT_EQ(canvasKeyForQtKey(Qt::Key_Backtab), VeskCanvasKey::tab);
    EXPECT_FALSE(canvasKeyForQtKey(Qt::Key_A));
}

TEST_F(CanvasKeyTest, UndoAndRedo)
{
    const QUuid id = addRect();
    EXPECT_TRUE(press(Qt::Key_Z, Qt::ControlModifier));
    // annotation() gives null for an id that is not in the document; redo must bring the rectangle
    // back under the same id.
    EXPECT_EQ(annotation(id), nullptr);
    EXPECT_TRUE(press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_NE(annotation(id), nullptr);
}

TEST_F(CanvasKeyTest, DuplicateMovesTheCopiesBySixteen)
{
    addRect();
    press(Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(model->document().annotations.size(), 2u);
    // The copy comes after its original, at 100 + 16 = 116 both ways, and takes over the
    // selection.
    const auto& copy = model->document().annotations[1];
    EXPECT_EQ(copy.kind.as<AnnotationKind::Shape>()->rect, VeskRect(116, 116, 50, 40));
    EXPECT_EQ(model->selection(), std::set<QUuid> { copy.id });
}

TEST_F(CanvasKeyTest, SelectAllAndSelectNone)
{
    const QUuid a = addRect();
    const QUuid b = add(keyTestArrow({ 0, 0 }, { 50, 50 }));
    model->setSelection({});
    press(Qt::Key_A, Qt::ControlModifier);
    const auto ids = model->selectableObjectIDs();
    // Compared with the model's own list and not just with a and b, as other objects, such as the
    // capture's image, may be selectable too.
    EXPECT_EQ(model->selection(), std::set<QUuid>(ids.begin(), ids.end()));
    EXPECT_TRUE(model->selection().count(a) && model->selection().count(b));
    EXPECT_TRUE(model->selectionIsExplicit());
    press(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(model->selection().empty());
}

TEST_F(CanvasKeyTest, ZoomKeysStayInBoundsAndClearTheFitFlag)
{
    // Starts with the fit flag set, so that its clearing by the key can be seen.
    canvas->setZoom(0.3, true);
    press(Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(model->zoom(), 1);
    EXPECT_FALSE(model->fitsWindow());
    press(Qt::Key_Equal, Qt::ControlModifier);
    // Each step multiplies or divides by 1.25: 1, 1.25, 1.5625 and back to 1.25. At the limits of
    // 4 and 0.05 a further step leaves the zoom as it is.
    EXPECT_DOUBLE_EQ(model->zoom(), 1.25);
    press(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(model->zoom(), 1.5625);
    press(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(model->zoom(), 1.25);
    canvas->setZoom(4, false);
    press(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(model->zoom(), 4);
    canvas->setZoom(0.05, false);
    press(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(model->zoom(), 0.05);
}

TEST_F(CanvasKeyTest, SaveCallsTheCallbackWithTheModifiers)
{
    std::vector<std::pair<std::string, Qt::KeyboardModifiers>> calls;
    EXPECT_TRUE(press(Qt::Key_S, Qt::ControlModifier)); // no callback yet: still handled
    canvas->setOnSave([&](Qt::KeyboardModifiers m) { calls.emplace_back("save", m); });
    canvas->setOnSaveAs([&](Qt::KeyboardModifiers m) { calls.emplace_back("saveAs", m); });
    press(Qt::Key_S, Qt::ControlModifier);
    press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, "save");
    EXPECT_EQ(calls[0].second, Qt::ControlModifier);
    EXPECT_EQ(calls[1].first, "saveAs");
    // The callback gets all the modifiers held, Alt included, although Control and Shift already
    // pick the command.
    EXPECT_EQ(calls[1].second, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
}

TEST_F(CanvasKeyTest, CopyPutsPngAndTiffOnTheClipboard)
{
    EXPECT_TRUE(press(Qt::Key_C, Qt::ControlModifier));
    ASSERT_TRUE(pasteboard.item());
    EXPECT_TRUE(pasteboard.data("image/png"));
    EXPECT_TRUE(pasteboard.data("image/tiff"));
    EXPECT_TRUE(errors.empty());
}

TEST_F(CanvasKeyTest, ACopyTheClipboardRefusesIsReportedAsAnError)
{
    pasteboard.setRefusesWrites(true);
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(errors.size(), 1u);
    // Cleared so that the second check counts the direct call alone; both ways of copying must
    // report the refusal once.
    errors.clear();
    canvas->copyToPasteboard();
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(CanvasKeyTest, CloseAndUnknownCommandKeysAreLeftToTheWindow)
{
    EXPECT_FALSE(press(Qt::Key_W, Qt::ControlModifier));
    EXPECT_FALSE(press(Qt::Key_K, Qt::ControlModifier));
    EXPECT_FALSE(press(Qt::Key_Z)); // no Command: not an equivalent
}

TEST_F(CanvasKeyTest, DuringACropOnlyCopySaveAndZoomWork)
{
    const QUuid id = addRect();
    model->beginCrop();
    ASSERT_TRUE(model->cropSession());
    // Read after the crop has begun, so a zoom change made by beginCrop() would not upset the last
    // check.
    const double zoom = model->zoom();
    for (int key : { Qt::Key_Z, Qt::Key_D, Qt::Key_A, Qt::Key_Q })
        EXPECT_TRUE(press(key, Qt::ControlModifier)) << key; // swallowed, so the menus never see it
    // Had the keys acted, undo would have removed the rectangle and duplicate would have made a
    // second annotation.
    EXPECT_NE(annotation(id), nullptr);
    EXPECT_EQ(model->document().annotations.size(), 1u);
    EXPECT_FALSE(press(Qt::Key_W, Qt::ControlModifier));
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(pasteboard.item());
    press(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(model->zoom(), std::min(zoom * 1.25, 4.0));
}

TEST_F(CanvasKeyTest, ArrowsNudgeByOneOrTenWithShift)
{
    const QUuid id = addRect();
    press(Qt::Key_Down);
    // y grows downwards, so Down adds 1. Shift+Left then takes 10 from x, and Up and Right
    // together end at (91, 100).
    EXPECT_EQ(rectOf(id), VeskRect(100, 101, 50, 40));
    press(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(rectOf(id), VeskRect(90, 101, 50, 40));
    press(Qt::Key_Up);
    press(Qt::Key_Right);
    EXPECT_EQ(rectOf(id), VeskRect(91, 100, 50, 40));
}

TEST_F(CanvasKeyTest, ArrowsMoveTheCropRectangleDuringACrop)
{
    model->beginCrop();
    model->setCropRect(VeskRect(100, 100, 200, 200));
    press(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(model->cropSession()->rect, VeskRect(110, 100, 200, 200));
    // Other keys, tool letters included, are ignored during a crop.
    press(Qt::Key_R, {}, "r");
    EXPECT_EQ(model->activeTool(), VeskToolKind::crop);
    // Return commits the crop: the session ends, its rectangle with the nudge to x = 110 becomes
    // the document's crop, and the select tool comes back.
    press(Qt::Key_Return);
    EXPECT_FALSE(model->cropSession());
    EXPECT_EQ(model->document().crop, VeskRect(110, 100, 200, 200));
    EXPECT_EQ(model->activeTool(), VeskToolKind::select);
}

TEST_F(CanvasKeyTest, DeleteRemovesTheSelection)
{
    for (int key : { Qt::Key_Backspace, Qt::Key_Delete }) {
        // A fresh rectangle for each key, since the previous one is gone by then.
        const QUuid id = addRect();
        press(key);
        EXPECT_EQ(annotation(id), nullptr) << key;
    }
}

TEST_F(CanvasKeyTest, ToolLettersSwitchTools)
{
    press(Qt::Key_R, {}, "r");
    EXPECT_EQ(model->activeTool(), VeskToolKind::rect);
    // Shift with the capital letter must pick the arrow tool too.
    press(Qt::Key_A, Qt::ShiftModifier, "A");
    EXPECT_EQ(model->activeTool(), VeskToolKind::arrow);
    press(Qt::Key_V, {}, "v");
    EXPECT_EQ(model->activeTool(), VeskToolKind::select);
}

TEST_F(CanvasKeyTest, EscapeClearsTheSelectionThenSelectsTheSelectTool)
{
    addRect();
    model->setActiveTool(VeskToolKind::rect);
    press(Qt::Key_Escape);
    EXPECT_TRUE(model->selection().empty());
    // The first Escape is spent on the selection and leaves the tool alone; it takes a second one
    // to change the tool.
    EXPECT_EQ(model->activeTool(), VeskToolKind::rect);
    press(Qt::Key_Escape);
    EXPECT_EQ(model->activeTool(), VeskToolKind::select);
}

TEST_F(CanvasKeyTest, TabWalksThroughTheObjects)
{
    const QUuid a = addRect();
    const QUuid b = add(keyTestArrow({ 0, 0 }, { 50, 50 }));
    const auto ids = model->selectableObjectIDs();
    model->setSelection({});
    press(Qt::Key_Tab);
    // With nothing selected, Tab takes the first object; going back from there wraps round to the
    // last.
    EXPECT_EQ(model->selection(), std::set<QUuid> { ids.front() });
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(model->selection(), std::set<QUuid> { ids.back() });
    (void)a;
    (void)b;
}

TEST_F(CanvasKeyTest, ReturnOnASelectedArrowDoesNothing)
{
    add(keyTestArrow({ 0, 0 }, { 50, 50 }));
    const VeskDocument before = model->document();
    press(Qt::Key_Return);
    EXPECT_EQ(canvas->textEditing(), nullptr);
    // Comparing whole documents also catches a change to something other than the arrow.
    EXPECT_EQ(model->document(), before);
}

TEST_F(CanvasKeyTest, DuringADragOnlyEscapeActs)
{
    const QUuid id = addRect();
    auto& router = canvas->router();
    // (125, 100) is the middle of the rectangle's top edge, so the press takes hold of the shape
    // itself; the drag then moves 20 points both ways.
    router.mouseDown({ 125, 100 }, {}, 1);
    router.mouseDragged({ 145, 120 }, {});
    ASSERT_TRUE(router.gesture());
    // Taken while the drag is under way, so that the comparison shows what the keys changed and
    // not what the drag did.
    const VeskDocument dragged = model->document();
    EXPECT_TRUE(press(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_FALSE(press(Qt::Key_C, Qt::ControlModifier)); // left to the menus
    press(Qt::Key_Left);
    press(Qt::Key_Delete);
    EXPECT_EQ(model->document(), dragged);
    press(Qt::Key_Escape);
    EXPECT_FALSE(router.gesture());
    // Escape ends the gesture and puts the rectangle back where it was before the drag.
    EXPECT_EQ(rectOf(id), VeskRect(100, 100, 50, 40));
}

}
}
