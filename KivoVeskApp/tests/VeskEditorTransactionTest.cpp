/*
 * Checks how the editor model's document, selection, undo history and change signals move
 * together. Table-driven scenarios run short lists of operations and compare the state after each
 * step, along with rules that tie the history to the stored selections; separate tests cover areas
 * such as the history limit, nudging, redaction, canvas growth, text fitting and cropping. An edit
 * is recorded at once or, between beginEdit() and commitEdit(), as one step at the commit. The
 * steps of a scenario share one model, so their order matters.
 */
#include "EditorModelFixture.h"

#include <QtTest/QSignalSpy>

#include <map>
#include <string>

using namespace kivo;
using namespace kivo::test;

namespace veskEditorTransactionTestLocal {

// What the model must look like after one operation of a scenario. Selection
// members are named by the scenario's own labels.
struct Expected {
    std::size_t annotations;
    std::set<std::string> selection;
    // False for the selection the model makes itself when an annotation is added, true once a
    // non-empty one is set or confirmed by a caller. An empty selection is expected as not
    // explicit.
    bool isExplicit;
    // Steps undo can still take back; future counts those redo can put back. One undo moves one
    // step from here to there.
    std::size_t past;
    std::size_t future;
};

struct Scenario;

struct Step {
    std::string what;
    // Takes the label map by reference because an add enters its new id there, and later steps and
    // the final checks look it up.
    std::function<void(VeskEditorModel&, std::map<std::string, QUuid>&)> run;
    Expected expected;
};

struct Scenario {
    std::string name;
    std::vector<Step> steps;
};

// Using a label again replaces the id stored under it. The scenarios place rectangles 100 apart,
// so with a width of 50 they do not overlap.
void addRect(VeskEditorModel& model, std::map<std::string, QUuid>& ids, const std::string& label, double x)
{
    Annotation a = rectangle({ x, 10, 50, 40 });
    ids[label] = a.id;
    model.addAnnotation(a);
}

// at() throws for a label no step has added, so a misspelt one stops the scenario instead of
// quietly selecting less.
std::set<QUuid> idsOf(const std::map<std::string, QUuid>& ids, std::initializer_list<const char*> labels)
{
    std::set<QUuid> result;
    for (const char* label : labels)
        result.insert(ids.at(label));
    return result;
}

using Ids = std::map<std::string, QUuid>;

// The numbers are annotations, past and future, with selection and explicit flag between. In the
// first scenario the gesture takes past from 1 to 2, however many calls lie between beginEdit()
// and commitEdit(). The undo after it expects { 1, { "base" }, true, 1, 1 }: the flag is true
// because the click had confirmed base just before the gesture, though the first add had left it
// false. Counts are totals since the model was made, so inserting a step that records something
// shifts the ones after it.
const std::vector<Scenario> scenarios {
    { "a shape drawn in one gesture is one step that undo takes back with the earlier selection",
        {
            { "add base", [](VeskEditorModel& m, Ids& ids) { addRect(m, ids, "base", 0); }, { 1, { "base" }, false, 1, 0 } },
            { "click base", [](VeskEditorModel& m, Ids& ids) { m.setSelection({ ids["base"] }); m.confirmSelection(); }, { 1, { "base" }, true, 1, 0 } },
            { "draw shape", [](VeskEditorModel& m, Ids& ids) { m.beginEdit(); addRect(m, ids, "shape", 100); m.commitEdit(); }, { 2, { "shape" }, false, 2, 0 } },
            { "undo", [](VeskEditorModel& m, Ids&) { m.undo(); }, { 1, { "base" }, true, 1, 1 } },
            { "redo", [](VeskEditorModel& m, Ids&) { m.redo(); }, { 2, { "shape" }, false, 2, 0 } },
        } },
    { "moving a selection by a drag keeps it selected after undo",
        {
            { "add a", [](VeskEditorModel& m, Ids& ids) { addRect(m, ids, "a", 0); }, { 1, { "a" }, false, 1, 0 } },
            { "add b", [](VeskEditorModel& m, Ids& ids) { addRect(m, ids, "b", 100); }, { 2, { "b" }, false, 2, 0 } },
            { "select both", [](VeskEditorModel& m, Ids& ids) { m.setSelection(idsOf(ids, { "a", "b" })); }, { 2, { "a", "b" }, true, 2, 0 } },
            { "drag", [](VeskEditorModel& m, Ids&) { m.beginEdit(); m.moveSelection(10, 5); m.moveSelection(10, 5); m.commitEdit(); }, { 2, { "a", "b" }, true, 3, 0 } },
            { "undo", [](VeskEditorModel& m, Ids&) { m.undo(); }, { 2, { "a", "b" }, true, 2, 1 } },
        } },
    { "a change that changes nothing records nothing and keeps redo",
        {
            { "add a", [](VeskEditorModel& m, Ids& ids) { addRect(m, ids, "a", 0); }, { 1, { "a" }, false, 1, 0 } },
            { "undo", [](VeskEditorModel& m, Ids&) { m.undo(); }, { 0, {}, false, 0, 1 } },
            { "empty mutation", [](VeskEditorModel& m, Ids&) { m.mutateDocument([](VeskDocument&) { }); }, { 0, {}, false, 0, 1 } },
            { "click without moving", [](VeskEditorModel& m, Ids&) { m.beginEdit(); m.commitEdit(); }, { 0, {}, false, 0, 1 } },
            { "redo still there", [](VeskEditorModel& m, Ids&) { m.redo(); }, { 1, { "a" }, false, 1, 0 } },
        } },
    { "a recorded change after undo drops the future",
        {
            { "add a", [](VeskEditorModel& m, Ids& ids) { addRect(m, ids, "a", 0); }, { 1, { "a" }, false, 1, 0 } },
            { "add b", [](VeskEditorModel& m, Ids& ids) { addRect(m, ids, "b", 100); }, { 2, { "b" }, false, 2, 0 } },
            { "undo", [](VeskEditorModel& m, Ids&) { m.undo(); }, { 1, { "a" }, false, 1, 1 } },
            { "add c", [](VeskEditorModel& m, Ids& ids) { addRect(m, ids, "c", 200); }, { 2, { "c" }, false, 2, 0 } },
            { "redo has nothing", [](VeskEditorModel& m, Ids&) { m.redo(); }, { 2, { "c" }, false, 2, 0 } },
        } },
    { "deleting the only selected object empties the selection",
        {
            { "add a", [](VeskEditorModel& m, Ids& ids) { addRect(m, ids, "a", 0); }, { 1, { "a" }, false, 1, 0 } },
            { "select a", [](VeskEditorModel& m, Ids& ids) { m.setSelection({ ids["a"] }); m.setSelectionIsExplicit(true); }, { 1, { "a" }, true, 1, 0 } },
            { "delete", [](VeskEditorModel& m, Ids&) { m.deleteSelection(); }, { 0, {}, false, 2, 0 } },
            { "undo brings it back selected", [](VeskEditorModel& m, Ids&) { m.undo(); }, { 1, { "a" }, true, 1, 1 } },
        } },
    { "cancelling a transaction restores the snapshot and records nothing",
        {
            { "add a", [](VeskEditorModel& m, Ids& ids) { addRect(m, ids, "a", 0); m.setSelection({}); }, { 1, {}, false, 1, 0 } },
            { "draw then cancel", [](VeskEditorModel& m, Ids& ids) { m.beginEdit(); addRect(m, ids, "b", 100); m.cancelEdit(); }, { 1, {}, false, 1, 0 } },
        } },
    { "undo and redo are refused while something is in progress",
        {
            { "add a", [](VeskEditorModel& m, Ids& ids) { addRect(m, ids, "a", 0); }, { 1, { "a" }, false, 1, 0 } },
            { "during text editing", [](VeskEditorModel& m, Ids&) { m.setIsEditingText(true); m.undo(); m.setIsEditingText(false); }, { 1, { "a" }, false, 1, 0 } },
            { "during a gesture", [](VeskEditorModel& m, Ids&) { m.setIsPointerGestureActive(true); m.undo(); m.setIsPointerGestureActive(false); }, { 1, { "a" }, false, 1, 0 } },
            { "during a crop", [](VeskEditorModel& m, Ids&) { m.beginCrop(); m.undo(); m.cancelCrop(); }, { 1, { "a" }, false, 1, 0 } },
            { "during a style preview", [](VeskEditorModel& m, Ids&) { m.applyStyleChange(VeskStyleChange::lineWidth(9), false); m.undo(); }, { 1, { "a" }, false, 1, 0 } },
            { "the preview commits as one step", [](VeskEditorModel& m, Ids&) { m.applyStyleChange(VeskStyleChange::lineWidth(9), true); }, { 1, { "a" }, false, 2, 0 } },
        } },
};

// Adds a Scenario parameter to the model fixture, so each entry of the table runs as a test of its
// own with a fresh model.
class TransactionScenario : public EditorModelTest, public ::testing::WithParamInterface<Scenario> { };

}
using namespace veskEditorTransactionTestLocal;

TEST_P(TransactionScenario, EachStepLeavesTheExpectedState)
{
    // Filled by the steps as they run. Ids differ on each run, so expectations can name
    // annotations only through these labels.
    Ids ids;
    for (const Step& step : GetParam().steps) {
        // Puts the step's name on a failure, since the assertions below are the same lines for
        // each step.
        SCOPED_TRACE(step.what);
        step.run(*model, ids);
        const Expected& e = step.expected;
        std::set<QUuid> selection;
        for (const auto& label : e.selection)
            selection.insert(ids.at(label));
        EXPECT_EQ(model->document().annotations.size(), e.annotations);
        EXPECT_EQ(model->selection(), selection);
        EXPECT_EQ(model->selectionIsExplicit(), e.isExplicit);
        EXPECT_EQ(model->history().past().size(), e.past);
        EXPECT_EQ(model->history().future().size(), e.future);
        // The invariants that hold after every operation outside a transaction.
        if (!model->editing()) {
            // Inside a transaction the document may run ahead of the history, as it does after the
            // uncommitted line width preview, so equality is required only while editing() is
            // false.
            EXPECT_TRUE(model->document() == model->history().current());
        }
        // Undo and redo bring back a selection with each document. If one list were pushed or
        // trimmed without the other, documents would be paired with the wrong selections.
        EXPECT_EQ(model->undoSelections().size(), model->history().past().size());
        EXPECT_EQ(model->redoSelections().size(), model->history().future().size());
        // The snapshot is what cancelEdit() goes back to, so it has to exist exactly as long as
        // the transaction does.
        EXPECT_EQ(model->editing(), model->editSnapshot().has_value());
    }
}

// GoogleTest allows only letters, digits and underscores in these names, so the scenarios'
// sentences cannot serve and the index is used: scenario0 is the shape drawn in one gesture.
// Reordering the table renames the tests.
INSTANTIATE_TEST_SUITE_P(Scenarios, TransactionScenario, ::testing::ValuesIn(scenarios),
    [](const auto& info) { return "scenario" + std::to_string(info.index); });

TEST_F(EditorModelTest, HistoryKeepsAHundredStepsAndTheirSelections)
{
    // The model starts without annotations and each add records one step, so the states before the
    // last add hold 0 to 100 annotations. The limit of 100 drops the empty one, which is why 100
    // undos end at one annotation and not at none.
    for (int i = 0; i < 101; ++i)
        add(rectangle({ double(i), 0, 10, 10 }));
    EXPECT_EQ(model->history().past().size(), 100u);
    EXPECT_EQ(model->undoSelections().size(), 100u);
    for (int i = 0; i < 100; ++i)
        model->undo();
    EXPECT_EQ(model->document().annotations.size(), 1u) << "the first change can no longer be undone";
    // The past is used up here, so one more undo must leave both the change count and the redo
    // list as they are.
    int before = onChangeCount;
    model->undo();
    EXPECT_EQ(onChangeCount, before) << "an empty undo fires nothing";
    EXPECT_EQ(model->redoSelections().size(), 100u);
}

TEST_F(EditorModelTest, UndoDuringANudgeCommitsTheRunAndTakesItBack)
{
    // The add leaves the rectangle selected, so both nudges act on it and form one open run that
    // ends at x = 12.
    QUuid id = add(rectangle({ 10, 10, 20, 20 }));
    model->nudge(1, 0);
    model->nudge(1, 0);
    EXPECT_TRUE(model->nudging());
    // Commits the open run first and then reverts it, so x returns to 10 with one future step, not
    // two. An open style preview is treated differently: the last scenario expects undo() to be
    // refused there.
    model->undo();
    EXPECT_FALSE(model->nudging());
    EXPECT_EQ(annotation(id)->kind.as<AnnotationKind::Shape>()->rect, VeskRect(10, 10, 20, 20));
    EXPECT_EQ(model->history().future().size(), 1u);
}

TEST_F(EditorModelTest, FirstRedactionHookFiresOnEachNoneToSomeChange)
{
    int fired = 0;
    model->setOnFirstRedaction([&] { ++fired; });
    QUuid first = add(withKind(AnnotationKind::redact({ 0, 0, 10, 10 })));
    EXPECT_EQ(fired, 1);
    add(withKind(AnnotationKind::redact({ 20, 0, 10, 10 })));
    EXPECT_EQ(fired, 1) << "the document already had one";
    // The two undos leave no redaction and the redo brings the first one back. That is a change
    // from none to some, but one the hook must pass over.
    model->undo();
    model->undo();
    model->redo();
    EXPECT_EQ(fired, 1) << "undo and redo never fire it";
    // Clearing leaves the document without redactions again, so the push in the next statement
    // counts as a new first one. Neither goes through addAnnotation(), so the hook has to work for
    // plain mutations too.
    model->mutateDocument([](VeskDocument& d) { d.annotations.clear(); });
    model->mutateDocument([&](VeskDocument& d) { d.annotations.push_back(withKind(AnnotationKind::redact({ 1, 1, 5, 5 }))); });
    EXPECT_EQ(fired, 2);
    (void)first;
}

TEST_F(EditorModelTest, UnsavedChangesFollowTheAcknowledgedDocument)
{
    EXPECT_TRUE(model->hasUnsavedChanges()) << "a fresh capture is unsaved";
    model->markOutputCompleted();
    EXPECT_FALSE(model->hasUnsavedChanges());
    add(rectangle({ 0, 0, 5, 5 }));
    EXPECT_TRUE(model->hasUnsavedChanges());
    // Going back to a document equal to the acknowledged one is enough to clear the flag, so it
    // follows the content and not the number of changes made since.
    model->undo();
    EXPECT_FALSE(model->hasUnsavedChanges());

    makeModel(VeskDocument(solidImage(10, 10), 1), true);
    EXPECT_FALSE(model->hasUnsavedChanges()) << "an opened file starts acknowledged";
}

TEST_F(EditorModelTest, DocumentScaleFromPixelsPerPoint)
{
    struct Case {
        int pixels;
        double points;
        double scale;
    };
    // The ratio is rounded to a whole number with halves going up: 2000 / 1440 is about 1.39 and
    // gives 1, 2160 / 1440 is 1.5 and gives 2. A width of 0 points cannot be divided by and falls
    // back to 1.
    for (Case c : { Case { 2880, 1440, 2 }, Case { 2000, 1440, 1 }, Case { 2160, 1440, 2 }, Case { 5000, 0, 1 } }) {
        VeskDocument document(std::vector<ImageLayer> { ImageLayer(QUuid::createUuid(), solidImage(c.pixels, 10), VeskRect(0, 0, c.points, 10)) }, {});
        makeModel(document);
        EXPECT_EQ(model->documentScale(), c.scale) << c.pixels << " px in " << c.points << " pt";
    }
}

TEST_F(EditorModelTest, CommitGrowsTheCanvasToAMovedLayerInTheSameStep)
{
    model->setSelection({ rootID() });
    model->beginEdit();
    // The 800 x 600 layer now covers x from -30 to 770 and y from 50 to 650. The commit joins this
    // with the old canvas and does not replace it, so the result runs from -30 to 800 and from 0
    // to 650, which is 830 x 650.
    model->moveSelection(-30, 50);
    EXPECT_EQ(model->document().canvasBounds, VeskRect(0, 0, 800, 600)) << "not while the gesture runs";
    model->commitEdit();
    EXPECT_EQ(model->document().canvasBounds, VeskRect(-30, 0, 830, 650));
    EXPECT_EQ(model->history().past().size(), 1u);
    model->undo();
    EXPECT_EQ(model->document().canvasBounds, VeskRect(0, 0, 800, 600));
}

TEST_F(EditorModelTest, TextBoxesAreRefittedAfterAChange)
{
    // The box starts at a height of 10, too low for a line of text. The bound of 27 is 1.5 times a
    // font size of 18, and the add alone has to bring the box there.
    Annotation text = withKind(AnnotationKind::text({ "Hello there", { 100, 100, 200, 10 } }));
    QUuid id = add(text);
    VeskRect fitted = annotation(id)->kind.as<AnnotationKind::Text>()->content.rect;
    EXPECT_GE(fitted.height(), 27) << "grown to at least 1.5 x the font size";

    // The text is the only annotation, so it is at index 0. Changing its style without touching
    // the rectangle must also lead to a refit.
    model->mutateDocument([&](VeskDocument& d) { d.annotations[0].style.fontSize = 48; });
    VeskRect larger = annotation(id)->kind.as<AnnotationKind::Text>()->content.rect;
    EXPECT_GT(larger.height(), fitted.height());

    model->setSelection({ id });
    model->beginEdit();
    // Takes the box from x = 100 to 1100, so its right edge lies at 1300, far beyond the 800 wide
    // canvas.
    model->moveSelection(1000, 0);
    EXPECT_GT(annotation(id)->kind.as<AnnotationKind::Text>()->content.rect.maxX(), 800) << "no refit inside the gesture";
    model->commitEdit();
    VeskRect back = annotation(id)->kind.as<AnnotationKind::Text>()->content.rect;
    EXPECT_LE(back.maxX(), 800);
    // The unchanged width shows that the box was shifted back and not cut, so its left edge is at
    // 600 or less.
    EXPECT_EQ(back.width(), 200);
}

TEST_F(EditorModelTest, ChoosingTheCropToolOpensASessionAndLeavingItApplies)
{
    model->setActiveTool(VeskToolKind::crop);
    ASSERT_TRUE(model->cropSession());
    model->setCropRect({ 10, 10, 100, 100 });
    int before = onChangeCount;
    model->setActiveTool(VeskToolKind::crop);
    EXPECT_EQ(onChangeCount, before) << "the active tool again changes nothing";
    // Switching away ends the session, writes its rectangle to the document and still activates
    // the requested tool.
    model->setActiveTool(VeskToolKind::arrow);
    EXPECT_FALSE(model->cropSession());
    EXPECT_EQ(model->document().crop, VeskRect(10, 10, 100, 100));
    EXPECT_EQ(model->activeTool(), VeskToolKind::arrow);
}

TEST_F(EditorModelTest, PropertiesNotifyOnlyWhenTheirValueChanges)
{
    // The spies are attached after the fixture has built the model, so the counts below start at 0
    // whatever its construction signalled.
    QSignalSpy zoom(model.get(), &VeskEditorModel::zoomChanged);
    QSignalSpy selection(model.get(), &VeskEditorModel::selectionChanged);
    QSignalSpy explicitness(model.get(), &VeskEditorModel::selectionIsExplicitChanged);
    QSignalSpy tool(model.get(), &VeskEditorModel::activeToolChanged);
    QSignalSpy document(model.get(), &VeskEditorModel::documentChanged);
    QSignalSpy history(model.get(), &VeskEditorModel::historyChanged);

    // Writes the values the model already has: zoom 1, no selection and the select tool.
    model->setZoom(1);
    model->setSelection({});
    model->setActiveTool(VeskToolKind::select);
    EXPECT_EQ(zoom.count() + selection.count() + tool.count(), 0);

    model->setZoom(2);
    model->setSelection({ rootID() });
    model->setSelection({ rootID() });
    EXPECT_EQ(zoom.count(), 1);
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(explicitness.count(), 1) << "a non-empty plain write is explicit";

    // The count is one in total, so the zoom and selection writes above must not have signalled a
    // document change either.
    model->mutateDocument([](VeskDocument&) { });
    EXPECT_EQ(document.count(), 1) << "a mutation always tells";
    EXPECT_EQ(history.count(), 0) << "but records nothing when nothing changed";
}
