/*
 * Drives an on-canvas text session from start to end with simulated key presses and checks both
 * sides of it: what the text view shows, and what the model's document and undo history hold. Most
 * cases follow one path: addText puts an annotation into the document, beginTextEditing opens a
 * session in canvas->textEditing, keys go to textView(), and the ending writes the text back and
 * clears textEditing. The document keeps its old text until that ending, so textOf and
 * textView().string() differ in between. History sizes are sampled before the session starts, so a
 * test can tell how many undo steps it added.
 */
#include "KivoVeskApp/tests/TextEditingFixture.h"

#include "KivoVesk/VeskTextLayoutManager.h"

#include <QtGui/QClipboard>
#include <QtGui/QTextBlock>
#include <QtWidgets/QMenu>

namespace kivo::test {
namespace {

// --- Typing and ending ---------------------------------------------------------------

struct EndingCase {
    // Becomes the suffix of the generated test's name, so it may hold only letters, digits and
    // underscores and has to differ from the other cases' names.
    const char* name;
    QString initial;
    QString typed;
    Qt::Key key;
    // Sent together with key. The keypad's Enter carries KeypadModifier besides Ctrl, and the
    // session has to end in spite of that extra flag.
    Qt::KeyboardModifiers modifiers;
    QString expected;
};

class TextEditingEndingTest : public TextEditingTest, public ::testing::WithParamInterface<EndingCase> { };

TEST_P(TextEditingEndingTest, EndsTheSessionAndKeepsWhatWasTyped)
{
    const EndingCase& c = GetParam();
    const QUuid id = addText(c.initial, VeskRect(40, 40, 200, 27));
    // Sampled after addText, so a step left by adding the annotation is not counted as part of the
    // session.
    const std::size_t historyBefore = model->history().past().size();
    canvas->beginTextEditing(id);
    // Stops the test if no session opened, since the key presses below need its text view.
    ASSERT_NE(canvas->textEditing, nullptr);
    // Two separate states: isEditingText tells of the text session, editing of the model's open
    // transaction. Both have to be back to false after the ending key.
    EXPECT_TRUE(model->isEditingText());
    EXPECT_TRUE(model->editing());
    EXPECT_EQ(model->selection(), std::set<QUuid> { id });

    QTest::keyClicks(&textView(), c.typed);
    // The document is not touched while the session is open.
    EXPECT_EQ(textOf(id), c.initial);
    QTest::keyClick(&textView(), c.key, c.modifiers);

    EXPECT_EQ(canvas->textEditing, nullptr);
    EXPECT_FALSE(model->isEditingText());
    EXPECT_FALSE(model->editing());
    EXPECT_EQ(textOf(id), c.expected);
    EXPECT_EQ(model->history().past().size(), historyBefore + 1) << "the whole session is one undo step";
    // Either check is enough: hasFocus also follows a focus proxy, while focusWidget names the
    // widget that really has the focus.
    EXPECT_TRUE(canvas->hasFocus() || QApplication::focusWidget() == canvas.get());

    // One undo has to take back the whole session, not a single letter: "Note: check this" goes
    // back to "Note: ", and one redo restores it.
    model->undo();
    EXPECT_EQ(textOf(id), c.initial);
    model->redo();
    EXPECT_EQ(textOf(id), c.expected);
}

// Typing is appended because the caret starts at the end, so "a" and "b" give "ab". Return and the
// keypad's Enter are different key codes in Qt and need a case each. The last case would fail if
// the ending trimmed the text.
INSTANTIATE_TEST_SUITE_P(Keys, TextEditingEndingTest,
    ::testing::Values(
        EndingCase { "Escape", "", "Hello", Qt::Key_Escape, Qt::NoModifier, "Hello" },
        EndingCase { "CtrlReturn", "Note: ", "check this", Qt::Key_Return, Qt::ControlModifier, "Note: check this" },
        EndingCase { "CtrlKeypadEnter", "a", "b", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, "ab" },
        EndingCase { "EscapeKeepsTrailingSpace", "x", "  ", Qt::Key_Escape, Qt::NoModifier, "x  " }),
    [](const auto& info) { return std::string(info.param.name); });

// Without Ctrl these keys belong to the text: "one", Return, "two", keypad Enter, "three", then
// Alt+Return and Shift+Return make four line breaks, the last two of them trailing. With Ctrl
// held, the same keys end the session, as the cases above show.
TEST_F(TextEditingTest, ReturnEnterAndAltReturnInsertLineBreaksAndKeepTheSessionOpen)
{
    const QUuid id = addText("one", VeskRect(40, 40, 200, 27));
    canvas->beginTextEditing(id);
    QTest::keyClick(&textView(), Qt::Key_Return);
    QTest::keyClicks(&textView(), "two");
    QTest::keyClick(&textView(), Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClicks(&textView(), "three");
    QTest::keyClick(&textView(), Qt::Key_Return, Qt::AltModifier);
    QTest::keyClick(&textView(), Qt::Key_Return, Qt::ShiftModifier);
    ASSERT_NE(canvas->textEditing, nullptr);
    EXPECT_EQ(textView().string(), "one\ntwo\nthree\n\n");
    QTest::keyClick(&textView(), Qt::Key_Escape);
    EXPECT_EQ(textOf(id), "one\ntwo\nthree\n\n") << "line breaks are kept, not trimmed";
}

TEST_F(TextEditingTest, CaretStartsAtTheEndAndTheTextViewHasTheFocus)
{
    const QUuid id = addText("abc", VeskRect(40, 40, 200, 27));
    canvas->beginTextEditing(id);
    // Cursor positions count the gaps between characters from 0, so 3 is the place after the "c"
    // of "abc".
    EXPECT_EQ(textView().textCursor().position(), 3);
    EXPECT_FALSE(textView().textCursor().hasSelection());
    EXPECT_EQ(QApplication::focusWidget(), &textView());
    EXPECT_EQ(textView().parentWidget(), canvas.get());
}

TEST_F(TextEditingTest, SelectionEditsReplaceTheSelectedText)
{
    const QUuid id = addText("Hello world", VeskRect(40, 40, 300, 27));
    canvas->beginTextEditing(id);
    // From the end of "Hello world", Ctrl+Left goes to position 6, the start of "world". Shift+End
    // then selects from there to position 11, so the next typed letter replaces the word.
    QTest::keyClick(&textView(), Qt::Key_Left, Qt::ControlModifier);
    QTest::keyClick(&textView(), Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(textView().textCursor().selectedText(), "world");
    QTest::keyClicks(&textView(), "there");
    QTest::keyClick(&textView(), Qt::Key_Escape);
    EXPECT_EQ(textOf(id), "Hello there");
}

// --- Empty text -------------------------------------------------------------------------

TEST_F(TextEditingTest, EndingWithNoCharactersRemovesTheAnnotation)
{
    const QUuid id = addText("gone", VeskRect(40, 40, 200, 27));
    canvas->beginTextEditing(id);
    // These two keys empty only the view. It is the ending that deletes the annotation instead of
    // storing an empty string in it.
    QTest::keyClick(&textView(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&textView(), Qt::Key_Backspace);
    QTest::keyClick(&textView(), Qt::Key_Escape);
    EXPECT_EQ(annotation(id), nullptr);
    // The session had selected the annotation, so its id must leave the selection along with it.
    EXPECT_TRUE(model->selection().empty());
    // The removal is an undo step like a text change: a single undo brings back the annotation and
    // its text.
    model->undo();
    EXPECT_EQ(textOf(id), "gone");
}

TEST_F(TextEditingTest, SpacesAndLineBreaksAloneStayInTheAnnotation)
{
    // Only a text of zero characters counts as empty. Two spaces and a line break make three
    // characters, so the annotation stays although nothing in it is visible.
    const QUuid id = addText("", VeskRect(40, 40, 200, 27));
    canvas->beginTextEditing(id);
    QTest::keyClicks(&textView(), "  ");
    QTest::keyClick(&textView(), Qt::Key_Return);
    QTest::keyClick(&textView(), Qt::Key_Escape);
    EXPECT_EQ(textOf(id), "  \n");
}

TEST_F(TextEditingTest, TextJustCreatedAndLeftEmptyIsRemovedInsideItsCreationStep)
{
    // What the router does for a click with the text tool: the creation's
    // transaction stays open for the session.
    model->setActiveTool(VeskToolKind::text);
    // Taken before beginEdit, so a step left behind by the creation itself would show up in the
    // comparison.
    const std::size_t historyBefore = model->history().past().size();
    const Annotation created { QUuid::createUuid(), AnnotationKind::text(TextContent { "", VeskRect(50, 60, 160, 27) }),
        editedTextStyle() };
    // The order matters: beginEdit has to come first, so that adding the annotation and the
    // session after it fall into the same transaction. Adding and removing then cancel out, and
    // closing the transaction leaves no step.
    model->beginEdit();
    model->addAnnotation(created);
    canvas->beginTextEditing(created.id);
    ASSERT_NE(canvas->textEditing, nullptr);
    QTest::keyClick(&textView(), Qt::Key_Escape);

    EXPECT_EQ(annotation(created.id), nullptr);
    EXPECT_FALSE(model->editing());
    EXPECT_EQ(model->history().past().size(), historyBefore) << "nothing to undo: the document is as before";
}

TEST_F(TextEditingTest, CreatingAndTypingAreOneUndoStep)
{
    // Sampled before the creation, so the one step expected below covers both adding the
    // annotation and typing "New". That is why a single undo removes the annotation instead of
    // only emptying its text.
    const std::size_t historyBefore = model->history().past().size();
    const Annotation created { QUuid::createUuid(), AnnotationKind::text(TextContent { "", VeskRect(50, 60, 160, 27) }),
        editedTextStyle() };
    model->beginEdit();
    model->addAnnotation(created);
    canvas->beginTextEditing(created.id);
    QTest::keyClicks(&textView(), "New");
    QTest::keyClick(&textView(), Qt::Key_Escape);
    EXPECT_EQ(textOf(created.id), "New");
    EXPECT_EQ(model->history().past().size(), historyBefore + 1);
    model->undo();
    EXPECT_EQ(annotation(created.id), nullptr);
}

// --- Undo inside the text view, and the model's history ----------------------------------

TEST_F(TextEditingTest, TextViewUndoWorksOnTheTypingAndTheModelRefusesUndoMeanwhile)
{
    const QUuid id = addText("base", VeskRect(40, 40, 300, 27));
    const std::size_t historyBefore = model->history().past().size();
    canvas->beginTextEditing(id);
    QTest::keyClicks(&textView(), " one");
    // One Ctrl+Z takes back all four characters of " one", because Qt merges letters typed in a
    // row into one undo command.
    QTest::keyClick(&textView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(textView().string(), "base") << "the view's own undo takes the typing back";
    QTest::keyClick(&textView(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(textView().string(), "base one");
    // The first press takes back the redone typing. The second must find nothing left, or "base"
    // itself would vanish from the view.
    QTest::keyClick(&textView(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&textView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(textView().string(), "base") << "the text the session started with is not undoable";

    // With the session open, the model's undo must do nothing: it neither closes the session nor
    // takes a step from the history.
    model->undo();
    EXPECT_NE(canvas->textEditing, nullptr);
    EXPECT_EQ(model->history().past().size(), historyBefore);

    // The session still takes input after the refused undo. All the undoing and redoing inside the
    // view adds nothing to the model's history; the commit of "base!" is the only new step.
    QTest::keyClicks(&textView(), "!");
    QTest::keyClick(&textView(), Qt::Key_Escape);
    EXPECT_EQ(model->history().past().size(), historyBefore + 1);
}

TEST_F(TextEditingTest, AnUnchangedSessionAddsNoHistoryStep)
{
    const QUuid id = addText("same", VeskRect(40, 40, 300, 27));
    const std::size_t historyBefore = model->history().past().size();
    // Opening a session starts a transaction. When it closes with the document as it was, no step
    // may remain, or the user would have an undo that changes nothing.
    canvas->beginTextEditing(id);
    QTest::keyClick(&textView(), Qt::Key_Escape);
    EXPECT_EQ(model->history().past().size(), historyBefore);
    EXPECT_EQ(textOf(id), "same");
}

// --- Copy ------------------------------------------------------------------------------------

TEST_F(TextEditingTest, CopyWithSelectedTextCopiesTheTextAndKeepsEditing)
{
    const QUuid id = addText("Copy me", VeskRect(40, 40, 300, 27));
    canvas->beginTextEditing(id);
    // Shift+Home selects from the caret at the end back to the start of the line, which here is
    // the whole text. With a selection, Ctrl+C is an ordinary text copy.
    QTest::keyClick(&textView(), Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(&textView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Copy me");
    EXPECT_NE(canvas->textEditing, nullptr);
    // An image copy by the canvas would have left an entry here, so an empty list shows that only
    // the text was copied.
    EXPECT_TRUE(canvas->copiedDocuments.empty());
}

TEST_F(TextEditingTest, CopyWithoutSelectionEndsTheEditAndCopiesTheImageWithTheTypedText)
{
    const QUuid id = addText("", VeskRect(40, 40, 300, 27));
    canvas->beginTextEditing(id);
    QTest::keyClicks(&textView(), "Typed");
    // The session has to end before the document is copied. In the other order the copy would hold
    // the empty text that the annotation started with.
    QTest::keyClick(&textView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(canvas->textEditing, nullptr);
    // Guards the access to element 0 below.
    ASSERT_EQ(canvas->copiedDocuments.size(), 1u);
    // Stays false both when the annotation is missing from the copy and when its text is not the
    // typed one.
    bool found = false;
    for (const Annotation& a : canvas->copiedDocuments[0].annotations) {
        if (a.id == id)
            found = a.kind.as<AnnotationKind::Text>()->content.text == "Typed";
    }
    EXPECT_TRUE(found) << "the copied document holds the text typed so far";
}

TEST_F(TextEditingTest, TheCopyMenuItemIsEnabledWithAndWithoutSelection)
{
    // Qt's own text menus disable Copy when nothing is selected. Here the item has to stay
    // enabled, because without a selection it copies the image.
    const QUuid id = addText("menu", VeskRect(40, 40, 300, 27));
    canvas->beginTextEditing(id);
    for (const bool selected : { false, true }) {
        if (selected)
            QTest::keyClick(&textView(), Qt::Key_A, Qt::ControlModifier);
        // Built anew in each pass, after the selection has changed, so its items reflect the
        // present state.
        const std::unique_ptr<QMenu> menu = textView().makeContextMenu();
        QAction* copy = nullptr;
        for (QAction* action : menu->actions()) {
            // Qt gives its copy action this object name. Looking for it avoids depending on the
            // label, which changes with the language.
            if (action->objectName() == "edit-copy")
                copy = action;
        }
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->isEnabled()) << "selected: " << selected;
    }
    // Choosing it without a selection copies the image.
    QTest::keyClick(&textView(), Qt::Key_End);
    // End has dropped the selection that Ctrl+A made in the second pass, so the copy item now
    // takes the image path and ends the session.
    const std::unique_ptr<QMenu> menu = textView().makeContextMenu();
    for (QAction* action : menu->actions()) {
        if (action->objectName() == "edit-copy")
            action->trigger();
    }
    EXPECT_EQ(canvas->copiedDocuments.size(), 1u);
    EXPECT_EQ(canvas->textEditing, nullptr);
}

// --- Ending through the model ------------------------------------------------------------

TEST_F(TextEditingTest, AToolChangeEndsTheSessionThroughTheModelsHook)
{
    const QUuid id = addText("", VeskRect(40, 40, 300, 27));
    canvas->beginTextEditing(id);
    QTest::keyClicks(&textView(), "through the hook");
    // No key ends the session here. The model's tool change does, and the typed text has to reach
    // the document on the way.
    model->setActiveTool(VeskToolKind::rect);
    EXPECT_EQ(canvas->textEditing, nullptr);
    EXPECT_EQ(textOf(id), "through the hook");
    EXPECT_FALSE(model->isEditingText());
}

struct ReturnToSelectCase {
    const char* name;
    bool returnToSelect;
    // Made active before the session opens. beginTextEditing takes an id, so a session can run
    // under a tool other than the text tool.
    VeskToolKind toolDuringEdit;
    VeskToolKind expected;
};

class TextEditingReturnToSelectTest : public TextEditingTest,
                                      public ::testing::WithParamInterface<ReturnToSelectCase> { };

TEST_P(TextEditingReturnToSelectTest, SwitchesToSelectOnlyFromTheTextTool)
{
    const ReturnToSelectCase& c = GetParam();
    // Stored before the session, so the preference is in place when the ending key decides about
    // the tool.
    defaults->setBool(VeskSettingsStore::returnToSelectKey, c.returnToSelect);
    model->setActiveTool(c.toolDuringEdit);
    const QUuid id = addText("", VeskRect(40, 40, 300, 27));
    canvas->beginTextEditing(id);
    QTest::keyClicks(&textView(), "x");
    QTest::keyClick(&textView(), Qt::Key_Escape);
    EXPECT_EQ(model->activeTool(), c.expected);
}

// The switch needs both conditions: the preference is on and the text tool is active. Arrow stays
// arrow with the preference on, and text stays text with it off.
INSTANTIATE_TEST_SUITE_P(Preference, TextEditingReturnToSelectTest,
    ::testing::Values(ReturnToSelectCase { "OnFromText", true, VeskToolKind::text, VeskToolKind::select },
        ReturnToSelectCase { "OnFromSelect", true, VeskToolKind::select, VeskToolKind::select },
        ReturnToSelectCase { "OnFromArrow", true, VeskToolKind::arrow, VeskToolKind::arrow },
        ReturnToSelectCase { "OffFromText", false, VeskToolKind::text, VeskToolKind::text }),
    [](const auto& info) { return std::string(info.param.name); });

// --- Refusals -------------------------------------------------------------------------------

TEST_F(TextEditingTest, OnlyATextAnnotationThatExistsCanBeEdited)
{
    // One id belongs to a shape that is in the document, the other to no annotation at all. Both
    // have to be refused without a trace in the session, the transaction or the history.
    const Annotation shape { QUuid::createUuid(), AnnotationKind::shape(ShapeVariant::rect, VeskRect(10, 10, 50, 50)),
        editedTextStyle() };
    model->mutateDocument([&](VeskDocument& document) { document.annotations.push_back(shape); });
    // Sampled after the shape was added, so that change does not count.
    const std::size_t historyBefore = model->history().past().size();
    for (const QUuid& id : { shape.id, QUuid::createUuid() }) {
        canvas->beginTextEditing(id);
        EXPECT_EQ(canvas->textEditing, nullptr);
        EXPECT_FALSE(model->isEditingText());
        EXPECT_FALSE(model->editing()) << "no transaction is left open";
    }
    EXPECT_EQ(model->history().past().size(), historyBefore);
}

TEST_F(TextEditingTest, AToolAlreadyEditingRefusesASecondAnnotation)
{
    const QUuid first = addText("first", VeskRect(40, 40, 300, 27));
    const QUuid second = addText("second", VeskRect(40, 140, 300, 27));
    // Works on the tool directly, without a canvas or a text view, so the refusal has to come from
    // the tool itself.
    TextTool tool;
    tool.beginEditing(*annotation(first), *model);
    // Has to be ignored. If it replaced the id, the commit below would write "changed" into the
    // second annotation and the first would lose its edit. Only commit frees the tool, after which
    // annotationID is empty.
    tool.beginEditing(*annotation(second), *model);
    EXPECT_EQ(tool.annotationID(), first);
    EXPECT_EQ(model->selection(), std::set<QUuid> { first });
    tool.commit("changed", *model, VeskRect(40, 40, 300, 27));
    EXPECT_EQ(textOf(first), "changed");
    EXPECT_EQ(textOf(second), "second");
    EXPECT_EQ(tool.annotationID(), std::nullopt);
}

TEST_F(TextEditingTest, TheEditedAnnotationVanishingLeavesTheSessionAlone)
{
    const QUuid id = addText("doomed", VeskRect(40, 40, 300, 27));
    canvas->beginTextEditing(id);
    const QRectF frame = textView().frame();
    // Replaces the whole document while the session is open, so the id it holds no longer leads to
    // an annotation.
    model->setDocument(VeskDocument(photoLikeImage(640, 400), 1));
    // With the annotation gone, neither call has anything to lay out from, and the view must keep
    // the frame it had. Escape still has to close the session normally.
    canvas->textEditing->refreshLayout();
    canvas->textEditing->fitToText();
    EXPECT_EQ(textView().frame(), frame);
    QTest::keyClick(&textView(), Qt::Key_Escape);
    EXPECT_EQ(canvas->textEditing, nullptr);
    EXPECT_FALSE(model->isEditingText());
}

TEST_F(TextEditingTest, FinishAfterTheCanvasIsGoneCommitsNothing)
{
    const QUuid id = addText("kept", VeskRect(40, 40, 300, 27));
    canvas->beginTextEditing(id);
    QTest::keyClicks(&textView(), " typed");
    // Moved out so that the session outlives the canvas; otherwise canvas.reset() would destroy it
    // too, and finish could not be called.
    std::unique_ptr<VeskTextEditing> session = std::move(canvas->textEditing);
    canvas.reset();
    session->finish();
    // The model still lives, so the document can be read: " typed" was not written, as there was
    // no canvas left to commit through.
    EXPECT_EQ(textOf(id), "kept");
    session.reset();
    // Objects released with deleteLater wait for an event loop, which this test does not run. This
    // carries out those deletions before the test ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// --- Caret placement ------------------------------------------------------------------------

TEST_F(TextEditingTest, ACaretPointPutsTheCaretThereAndCanSelectTheWord)
{
    const QUuid id = addText("alpha beta gamma", VeskRect(40, 40, 400, 27));
    // A separate layout of the same text at the same width gives the x of a caret position, so the
    // expected value does not come from the view under test.
    VeskTextLayoutManager probe;
    probe.setAttributes(VeskTextLayoutManager::makeFont(18, 0, 0, 0, 1, 1));
    probe.setText("alpha beta gamma");
    probe.setTextContainerWidth(400);
    // "alpha " fills 0 to 5 and "beta" starts at 6, so position 8 lies inside the word, between
    // "e" and "t".
    const double xInBeta = probe.layout().lineAt(0).cursorToX(8);

    // The point uses the coordinates of the annotation's rect: 40 is its left edge, and y 50 lies
    // within its height, from 40 to 67.
    canvas->beginTextEditing(id, VeskPoint { 40 + xInBeta, 50 }, false);
    EXPECT_EQ(textView().textCursor().position(), 8);
    canvas->endTextEditing();

    // The same point with the last argument true selects the word around it instead of only
    // placing the caret.
    canvas->beginTextEditing(id, VeskPoint { 40 + xInBeta, 50 }, true);
    EXPECT_EQ(textView().textCursor().selectedText(), "beta");

    // A point far past the text puts the caret at its end.
    canvas->endTextEditing();
    // The rect ends at x 440 and y 67, so this point is beyond both. The caret goes to 16, the
    // length of the text.
    canvas->beginTextEditing(id, VeskPoint { 600, 300 }, false);
    EXPECT_EQ(textView().textCursor().position(), 16);
}

}
}
