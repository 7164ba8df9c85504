/*
 * Checks what Ctrl+C copies while an annotation's text is being edited: the selected text, or the
 * rendered image when there is only a caret. editText starts the edit and hands back the focused
 * text view, select sets the range, and the key is then sent to that view. Copied text is read
 * from the clipboard and image copies from the pasteboard's change count, so each test also sees
 * what was not copied.
 */
#include "KivoVeskApp/Canvas/VeskCanvasView.h"
#include "KivoVeskApp/Canvas/VeskNativeTextView.h"
#include "KivoVeskApp/Canvas/VeskTextEditing.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"

#include <QtGui/QClipboard>
#include <QtGui/QTextCursor>
#include <QtTest/QTest>

namespace kivo::test {
namespace {

// Ctrl+C pressed in the text view of an annotation being edited, in a real
// window under the session's window manager: the key goes through the
// application's copy routing exactly as a user's does.
class EditorCopyTextTest : public EditorWindowTest {
protected:
    // Returns null when no edit began, so callers must assert the result. The activation check is
    // an EXPECT because ASSERT cannot be used in a function that returns a value.
    VeskNativeTextView* editText(VeskEditorWindowController& controller, const QString& text)
    {
        const QUuid id = QUuid::createUuid();
        controller.model().addAnnotation({ id, AnnotationKind::text({ text, { 40, 40, 320, 60 } }),
            VeskStyle(VeskColor::defaultAnnotationColor, 3, 24, true, 12) });
        controller.window()->show();
        controller.window()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(controller.window()));
        controller.canvas().beginTextEditing(id, std::nullopt, false);
        settle();
        VeskTextEditing* editing = controller.canvas().textEditing();
        if (!editing || !editing->textView())
            return nullptr;
        editing->textView()->setFocus();
        settle();
        return editing->textView();
    }

    // The first setPosition moves anchor and caret together, the second moves only the caret;
    // equal positions leave a bare caret. textCursor() returns a copy, so it has to be set back.
    static void select(VeskNativeTextView& view, int from, int to)
    {
        QTextCursor cursor = view.textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
    }
};

TEST_F(EditorCopyTextTest, CtrlCWithTextSelectedCopiesTheTextAndNotTheImage)
{
    auto& controller = openFile({ 600, 400 });
    VeskNativeTextView* view = editText(controller, QStringLiteral("Release notes"));
    ASSERT_TRUE(view);
    ASSERT_EQ(QApplication::focusWidget(), view);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // In "Release notes" the space is at 7, so 8 to 13 covers "notes".
    select(*view, 8, 13);
    // Read after the setup, so only the key press can account for a change.
    const auto images = pasteboard.changeCount();

    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("notes"));
    EXPECT_EQ(pasteboard.changeCount(), images) << "the image was not copied";
    EXPECT_TRUE(controller.canvas().textEditing()) << "the edit goes on";
    EXPECT_EQ(view->textCursor().selectedText(), QStringLiteral("notes"));
    EXPECT_EQ(controller.model().document().annotations.size(), 1u);
}

TEST_F(EditorCopyTextTest, CtrlCWithOnlyACaretCopiesTheImage)
{
    auto& controller = openFile({ 600, 400 });
    VeskNativeTextView* view = editText(controller, QStringLiteral("Release notes"));
    ASSERT_TRUE(view);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // An empty range: the caret stands between "Rele" and "ase".
    select(*view, 4, 4);
    const auto images = pasteboard.changeCount();

    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_GT(pasteboard.changeCount(), images) << "the rendered image was copied";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << "no text was copied";
}

}
}
