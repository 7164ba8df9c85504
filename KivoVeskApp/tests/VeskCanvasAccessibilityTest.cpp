/*
 * Checks how the canvas presents the document's objects to assistive technology through Qt's
 * accessibility interfaces. Updates flow from the model outward: a test edits the model, calls
 * refreshAccessibility, then reads the elements through the canvas's interface or by object id.
 * Presses flow the other way, from an element into the model's selection and the widget focus. An
 * observer records the events in one shared list, which several tests clear just before the step
 * whose events they count.
 */
#include "EditorModelFixture.h"

#include "KivoVesk/VeskGeometry.h"
#include "KivoVeskApp/Canvas/VeskCanvasAccessibility.h"
#include "KivoVeskApp/Canvas/VeskCanvasObjectElement.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <gmock/gmock.h>

namespace kivo::test {
namespace {

using ::testing::ElementsAre;

// The interface pointer is kept for comparing addresses only; the element behind it may be gone by
// the time a test looks at the record.
struct SeenEvent {
    QAccessible::Event type;
    QAccessibleInterface* interface;
};

// A function-level static lets the observer lambda capture nothing and still reach the list, which
// outlives every fixture.
std::vector<SeenEvent>& seenEvents()
{
    static std::vector<SeenEvent> events;
    return events;
}

// The canvas stands in as a plain widget in a window beside another focusable
// widget; its mapping scales document points by a half and shifts them, as a
// zoomed canvas inside margins would.
class CanvasAccessibilityTest : public EditorModelTest {
protected:
    void SetUp() override
    {
        EditorModelTest::SetUp();
        // The list survives from one test to the next in the same process, so events left by an
        // earlier test must go before this one starts counting.
        seenEvents().clear();
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        // Adding it to the layout below gives it the window as parent, so the window deletes it
        // and the fixture's raw pointer only borrows it.
        canvas = new QWidget;
        canvas->setFocusPolicy(Qt::StrongFocus);
        canvas->setMinimumSize(420, 320);
        other = new QLineEdit;
        layout->addWidget(canvas);
        layout->addWidget(other);
        accessibility = std::make_unique<VeskCanvasAccessibility>(*canvas, *model, [](const VeskRect& r) {
            return QRectF(10 + r.minX() * 0.5, 20 + r.minY() * 0.5, r.width() * 0.5, r.height() * 0.5);
        });
        accessibility->setEventObserver(
            [](QAccessible::Event type, QAccessibleInterface* interface) { seenEvents().push_back({ type, interface }); });
        // The move asks for a place away from the screen's origin, so that widget and screen
        // coordinates can differ; the frame test still reads the real origin instead of relying on
        // these numbers.
        window->move(100, 50);
        window->show();
    }

    void TearDown() override
    {
        // The bridge goes first because it was built on a reference to the canvas, which the
        // window deletes.
        accessibility.reset();
        window.reset();
    }

    QAccessibleInterface* canvasInterface() const { return QAccessible::queryAccessibleInterface(canvas); }

    // Reads the names through the canvas's accessibility interface in child order, so one
    // comparison checks the children, their sequence and their wording.
    std::vector<QString> labels() const
    {
        std::vector<QString> result;
        QAccessibleInterface* group = canvasInterface();
        for (int i = 0; i < group->childCount(); ++i)
            result.push_back(group->child(i)->text(QAccessible::Name));
        return result;
    }

    // An unknown id makes at() throw, which fails the test at once instead of handing back a null
    // element.
    VeskCanvasObjectElement* elementFor(const QUuid& id) const { return accessibility->accessibilityByID().at(id); }

    int eventsOfType(QAccessible::Event type) const
    {
        return int(std::count_if(seenEvents().begin(), seenEvents().end(), [&](const SeenEvent& e) { return e.type == type; }));
    }

    // Goes through the action interface, the route assistive technology takes. The ASSERT leaves
    // only this helper when it fails; the calling test carries on.
    void press(const QUuid& id) const
    {
        auto* actions = elementFor(id)->actionInterface();
        ASSERT_NE(actions, nullptr);
        actions->doAction(QAccessibleActionInterface::pressAction());
    }

    std::unique_ptr<QWidget> window;
    QWidget* canvas = nullptr;
    QLineEdit* other = nullptr;
    std::unique_ptr<VeskCanvasAccessibility> accessibility;
};

TEST_F(CanvasAccessibilityTest, CanvasIsAGroupWhoseChildrenAreImageElements)
{
    accessibility->refreshAccessibility();
    QAccessibleInterface* group = canvasInterface();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), "Screenshot canvas");
    // The line edit is not a child of the canvas: only the one capture layer.
    ASSERT_EQ(group->childCount(), 1);
    QAccessibleInterface* child = group->child(0);
    EXPECT_EQ(child->role(), QAccessible::Graphic);
    EXPECT_EQ(child->text(QAccessible::Name), "Screenshot background");
    EXPECT_FALSE(child->state().disabled);
    // Parent and index must agree with child(0), so that walking down the tree and back up ends at
    // the same place.
    EXPECT_EQ(child->parent(), group);
    EXPECT_EQ(group->indexOfChild(child), 0);

    model->insertImages({ solidImage(50, 40) });
    accessibility->refreshAccessibility();
    EXPECT_THAT(labels(), ElementsAre("Screenshot background", "Image"));
}

TEST_F(CanvasAccessibilityTest, CountersAreNumberedInDocumentOrderWhateverTheirPlace)
{
    // The first counter lies furthest right and down yet must become number 1. The arrow added
    // between the counters uses up no number, so the next counter is 2, not 3.
    add(withKind(AnnotationKind::counter({ 700, 500 })));
    add(withKind(AnnotationKind::arrow({ 10, 10 }, { 80, 80 })));
    add(withKind(AnnotationKind::counter({ 20, 20 })));
    add(withKind(AnnotationKind::counter({ 400, 30 })));
    accessibility->refreshAccessibility();
    EXPECT_THAT(labels(), ElementsAre("Screenshot background", "Number 1", "Arrow", "Number 2", "Number 3"));
}

TEST_F(CanvasAccessibilityTest, EveryKindHasItsSpokenLabel)
{
    // This character lies beyond the 16-bit range and takes two QChars, so a label that kept only
    // one of them would not match.
    const QString thumbsUp = QString::fromUcs4(U"\U0001F44D");
    struct Case {
        AnnotationKind kind;
        QString label;
    };
    const std::vector<Case> cases {
        { AnnotationKind::line({ 0, 0 }, { 10, 10 }), "Line" },
        { AnnotationKind::shape(ShapeVariant::rect, { 0, 0, 10, 10 }), "Rectangle" },
        { AnnotationKind::shape(ShapeVariant::filledRect, { 0, 0, 10, 10 }), "Filled rectangle" },
        { AnnotationKind::shape(ShapeVariant::ellipse, { 0, 0, 10, 10 }), "Ellipse" },
        { AnnotationKind::pen({ { 0, 0 }, { 5, 5 } }), "Draw" },
        { AnnotationKind::redact({ 0, 0, 10, 10 }), "Blur / Censor" },
        { AnnotationKind::emoji(thumbsUp, { 0, 0, 30, 30 }), "Emoji " + thumbsUp },
        { AnnotationKind::text({ "Hello", { 0, 0, 100, 30 } }), "Text: Hello" },
    };
    for (const Case& c : cases)
        add(withKind(c.kind));
    accessibility->refreshAccessibility();
    const auto shown = labels();
    // The extra entry is the background layer at index 0, which is why case i is compared with
    // shown[i + 1]. The ASSERT keeps that index within range.
    ASSERT_EQ(shown.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(shown[i + 1], cases[i].label) << "case " << i;
}

TEST_F(CanvasAccessibilityTest, ElementKeepsItsIdentityAndFollowsTextAndPlace)
{
    const QUuid id = add(withKind(AnnotationKind::text({ "Hello", { 100, 100, 200, 40 } })));
    accessibility->refreshAccessibility();
    VeskCanvasObjectElement* element = elementFor(id);
    // The unique id is how Qt's platform side refers to an element, so it has to survive a refresh
    // just as the pointer does.
    const auto idInBridge = QAccessible::uniqueId(element);
    EXPECT_EQ(element->text(QAccessible::Name), "Text: Hello");

    seenEvents().clear();
    // Replacing only the kind leaves the annotation's id alone, so text and place change while the
    // object remains the same one.
    model->mutateDocument([&](VeskDocument& d) {
        d.annotations[0].kind = AnnotationKind::text({ "Bye", { 300, 200, 200, 40 } });
    });
    accessibility->refreshAccessibility();
    EXPECT_EQ(elementFor(id), element);
    EXPECT_EQ(QAccessible::uniqueId(element), idInBridge);
    EXPECT_EQ(element->text(QAccessible::Name), "Text: Bye");
    EXPECT_EQ(element->documentBounds(), VeskGeometry::bounds(model->document().annotations[0]));
    EXPECT_EQ(eventsOfType(QAccessible::NameChanged), 1);
    EXPECT_EQ(eventsOfType(QAccessible::ObjectReorder), 0) << "the order of ids did not change";
}

TEST_F(CanvasAccessibilityTest, ARefreshWithNothingChangedTellsNothing)
{
    add(rectangle({ 10, 10, 50, 50 }));
    accessibility->refreshAccessibility();
    // Building the elements may itself send events; clearing here leaves only those of the second
    // refresh.
    seenEvents().clear();
    accessibility->refreshAccessibility();
    EXPECT_TRUE(seenEvents().empty());
}

TEST_F(CanvasAccessibilityTest, CropSessionHidesEveryElementUntilItEnds)
{
    add(rectangle({ 10, 10, 50, 50 }));
    accessibility->refreshAccessibility();
    auto hiddenFlags = [&] {
        std::vector<bool> flags;
        for (auto* e : accessibility->accessibilityObjects())
            flags.push_back(e->state().invisible);
        return flags;
    };
    EXPECT_THAT(hiddenFlags(), ElementsAre(false, false));
    model->beginCrop();
    accessibility->refreshAccessibility();
    // Both elements, background and rectangle, stay in the list during the crop and are merely
    // flagged invisible.
    EXPECT_THAT(hiddenFlags(), ElementsAre(true, true));
    model->cancelCrop();
    accessibility->refreshAccessibility();
    EXPECT_THAT(hiddenFlags(), ElementsAre(false, false));
}

TEST_F(CanvasAccessibilityTest, SelectedElementIsFocusedOnlyWhileTheCanvasHasTheKeyboard)
{
    const QUuid id = add(rectangle({ 10, 10, 50, 50 }));
    canvas->setFocus();
    model->setSelection({ id });
    accessibility->refreshAccessibility();
    EXPECT_TRUE(elementFor(id)->state().selected);
    EXPECT_TRUE(elementFor(id)->state().focused);
    EXPECT_EQ(canvasInterface()->focusChild(), elementFor(id));
    EXPECT_THAT(accessibility->selectedAccessibilityChildren(), ElementsAre(elementFor(id)));

    // Moving the keyboard to the line edit leaves the model's selection as it was: selected must
    // stay set while focused drops.
    other->setFocus();
    accessibility->refreshAccessibility();
    EXPECT_TRUE(elementFor(id)->state().selected);
    EXPECT_FALSE(elementFor(id)->state().focused);
    EXPECT_FALSE(elementFor(rootID())->state().selected);
}

TEST_F(CanvasAccessibilityTest, PressMakesTheObjectTheOnlyExplicitSelectionAndFocusesTheCanvas)
{
    const QUuid first = add(rectangle({ 10, 10, 50, 50 }));
    const QUuid second = add(rectangle({ 100, 10, 50, 50 }));
    // Starting with another object selected and the focus elsewhere makes both effects of the
    // press visible.
    model->setSelection({ first });
    other->setFocus();
    accessibility->refreshAccessibility();

    press(second);
    EXPECT_EQ(model->selection(), std::set<QUuid> { second });
    EXPECT_TRUE(model->selectionIsExplicit());
    // The window's focusWidget is checked rather than hasFocus, since it names the chosen widget
    // even when the window is not active.
    EXPECT_EQ(window->focusWidget(), canvas);
    // Pressing an object that is already selected still counts as a success.
    EXPECT_TRUE(elementFor(second)->accessibilityPerformPress());
}

TEST_F(CanvasAccessibilityTest, PressDuringACropDoesNothingAndFails)
{
    const QUuid id = add(rectangle({ 10, 10, 50, 50 }));
    // Starts from an empty selection, so the last check can tell whether a press selected
    // anything.
    model->setSelection({});
    accessibility->refreshAccessibility();
    // No refresh follows, so the refusal must hold without waiting for the next one.
    model->beginCrop();
    EXPECT_FALSE(elementFor(id)->accessibilityPerformPress());
    // doAction returns nothing, so on this route the refusal shows only in the untouched
    // selection.
    press(id);
    EXPECT_TRUE(model->selection().empty());
}

TEST_F(CanvasAccessibilityTest, FrameIsTheMappedBoundsOnScreen)
{
    const QUuid id = add(withKind(AnnotationKind::redact({ 100, 50, 200, 100 })));
    accessibility->refreshAccessibility();
    const QPoint origin = canvas->mapToGlobal(QPoint(0, 0));
    // (100, 50, 200, 100) at a half, shifted by (10, 20).
    EXPECT_EQ(elementFor(id)->rect(), QRect(origin + QPoint(60, 45), QSize(100, 50)));
    // The point is 10 right of and 15 below the frame's corner at (60, 45), well inside its 100 by
    // 50 size.
    EXPECT_EQ(canvasInterface()->childAt(origin.x() + 70, origin.y() + 60), elementFor(id));
}

TEST_F(CanvasAccessibilityTest, ElementOfAVanishedCanvasHasNoFrameAndRefusesPresses)
{
    const QUuid id = add(rectangle({ 10, 10, 50, 50 }));
    model->setSelection({});
    accessibility->refreshAccessibility();
    // Fetched beforehand, to stand for a client that still holds the element when the widget
    // disappears.
    VeskCanvasObjectElement* element = elementFor(id);
    // A deleted widget removes itself from its parent, so the window will not delete it again in
    // TearDown.
    delete canvas;
    canvas = nullptr;
    EXPECT_FALSE(element->isValid());
    EXPECT_EQ(element->rect(), QRect());
    EXPECT_FALSE(element->accessibilityPerformPress());
    EXPECT_TRUE(model->selection().empty());
}

TEST_F(CanvasAccessibilityTest, ReorderingReplacesTheChildrenWhileSelectionOnlyTouchesSelectedChildren)
{
    model->insertImages({ solidImage(50, 40) });
    const QUuid added = model->document().layers[1].id;
    accessibility->refreshAccessibility();
    EXPECT_THAT(labels(), ElementsAre("Screenshot background", "Image"));

    seenEvents().clear();
    model->setSelection({ added });
    // With false the layer moves one place toward the start of the list: background, image becomes
    // image, background.
    model->moveSelectedLayer(false);
    accessibility->refreshAccessibility();
    EXPECT_THAT(labels(), ElementsAre("Image", "Screenshot background"));
    EXPECT_EQ(accessibility->accessibilityOrder(), (std::vector<QUuid> { added, rootID() }));
    EXPECT_EQ(eventsOfType(QAccessible::ObjectReorder), 1);

    seenEvents().clear();
    model->setSelection({ rootID() });
    accessibility->refreshAccessibility();
    EXPECT_EQ(eventsOfType(QAccessible::ObjectReorder), 0);
    // One element loses the selection and another gains it, yet a single event on the change is
    // expected.
    EXPECT_EQ(eventsOfType(QAccessible::SelectionWithin), 1);
    EXPECT_THAT(accessibility->selectedAccessibilityChildren(), ElementsAre(elementFor(rootID())));
}

TEST_F(CanvasAccessibilityTest, DeletedObjectLeavesTheCacheAndTheChildren)
{
    const QUuid id = add(rectangle({ 10, 10, 50, 50 }));
    model->setSelection({ id });
    accessibility->refreshAccessibility();
    ASSERT_EQ(accessibility->accessibilityObjects().size(), 2u);

    model->deleteSelection();
    accessibility->refreshAccessibility();
    EXPECT_FALSE(accessibility->accessibilityByID().contains(id));
    EXPECT_EQ(canvasInterface()->childCount(), 1);
    EXPECT_TRUE(accessibility->selectedAccessibilityChildren().empty());
    // The list is not cleared after the first refresh, so this also demands that building the
    // elements reports nothing destroyed.
    EXPECT_EQ(eventsOfType(QAccessible::ObjectDestroyed), 1);
}

TEST_F(CanvasAccessibilityTest, AnnouncingFocusNamesTheFirstSelectedChild)
{
    const QUuid first = add(rectangle({ 10, 10, 50, 50 }));
    const QUuid second = add(rectangle({ 100, 10, 50, 50 }));
    // The selection is a set ordered by id, so the order written here has no effect; the element
    // announced must be the one that comes first among the children.
    model->setSelection({ second, first });
    accessibility->refreshAccessibility();
    seenEvents().clear();
    accessibility->announceSelectedObject();
    ASSERT_EQ(seenEvents().size(), 1u);
    EXPECT_EQ(seenEvents()[0].type, QAccessible::Focus);
    EXPECT_EQ(seenEvents()[0].interface, elementFor(first));
}

}
}
