// Our windows kept away while a shared screen records, on the real X server
// of scripts/test-session: a window of the app shown while they are away
// (Settings asked for, the launcher of a second start, an alert kept above
// other windows) goes too, whether another was shown when the recording
// began or none, and comes back with them; the recording's own marks stay.
// Each comes back as the user left it (place, size, maximised, minimised,
// below another program's window), and a modal question goes off the screen
// too without being ended, its answer still the user's. The avatar's file
// dialog, left open as the user presses Record, steps aside until the end.
// An editor's alert that stays while the bar is up leaves the keys with the bar,
// and so does an editor that gets them before the bar is handed them.

#include "KivoVeskApp/CaptureFlow/OwnWindowConcealment.h"
#include "KivoVeskApp/tests/AvatarImageDialogWalk.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/ModalQuestionWalk.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/X11WindowPlacement.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace kivo;

TEST(OwnWindowConcealmentX11, AWindowShownWhileARecordingKeepsThemAwayGoesTooAndComesBack)
{
    SKIP_OR_FAIL_WITHOUT_PEER(qGuiApp && QGuiApplication::platformName() == "xcb", "an X display (DISPLAY unset)");
    for (const bool launcherOpen : { true, false }) {
        SCOPED_TRACE(launcherOpen ? "the launcher open" : "no window open");
        QWidget launcher;
        launcher.setWindowTitle(QStringLiteral("Kivo Vesk"));
        launcher.resize(300, 200);
        if (launcherOpen) {
            launcher.show();
            ASSERT_TRUE(test::waitWithEvents([&] { return launcher.windowHandle()->isExposed(); }, 10000));
        }
        OwnWindowConcealment concealment;
        bool concealed = false;
        concealment.conceal([&] { concealed = true; }, OwnWindowConcealment::Reach::everyShown);
        ASSERT_TRUE(test::waitWithEvents([&] { return concealed; }, 10000));
        EXPECT_FALSE(launcher.isVisible());

        QWidget settings;
        settings.setWindowTitle(QStringLiteral("Settings"));
        settings.resize(300, 200);
        QWidget mark(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        OwnWindowConcealment::leaveInSight(&mark);
        mark.resize(100, 40);
        // An alert of the app, kept above other windows as the app's alerts
        // stand, as the recording's own marks do.
        QWidget alert(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
        alert.setWindowTitle(QStringLiteral("Kivo Vesk"));
        alert.resize(300, 120);
        settings.show();
        mark.show();
        alert.show();
        EXPECT_TRUE(test::waitWithEvents([&] { return !settings.isVisible(); }, 5000)) << "Settings stayed on the recorded screen";
        EXPECT_TRUE(test::waitWithEvents([&] { return !alert.isVisible(); }, 5000)) << "the alert stayed on the recorded screen";
        test::waitWithEvents([] { return false; }, 200);
        EXPECT_TRUE(mark.isVisible()) << "the recording's own mark was taken away";

        concealment.reveal();
        EXPECT_TRUE(settings.isVisible()) << "Settings did not come back";
        EXPECT_TRUE(alert.isVisible()) << "the alert did not come back";
        EXPECT_EQ(launcher.isVisible(), launcherOpen);
    }
}

namespace {

xcb_connection_t* qtConnection()
{
    return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The root's child that holds the window (the window manager's frame), or
// the window itself when the root is its parent.
xcb_window_t topLevelOf(xcb_connection_t* connection, xcb_window_t window)
{
    for (int depth = 0; depth < 16; ++depth) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
        if (!tree || tree->parent == tree->root || tree->parent == XCB_NONE)
            break;
        window = tree->parent;
    }
    return window;
}

// The root's children, bottom to top.
std::vector<xcb_window_t> stackingOrder(xcb_connection_t* connection)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
}

bool viewable(xcb_connection_t* connection, xcb_window_t window)
{
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, topLevelOf(connection, window)), nullptr),
        &std::free);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Another program's plain window, on a connection of its own, as the window
// manager manages any: at `frame`, on top once mapped.
class OtherProgramWindow {
public:
    explicit OtherProgramWindow(const QRect& frame)
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const std::uint32_t values[] = { screen->white_pixel };
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, std::int16_t(frame.x()), std::int16_t(frame.y()),
            std::uint16_t(frame.width()), std::uint16_t(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXEL, values);
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    ~OtherProgramWindow() { xcb_disconnect(m_connection); }
    xcb_window_t window() const { return m_window; }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_window = 0;
};

enum class LeftAs { placed, maximised, minimised, covered };

struct ComeBackCase {
    const char* name;
    LeftAs left;
    OwnWindowConcealment::Reach reach;
};

}

// Each window comes back as the user left it: where it stood and at its
// size, maximised or minimised still, and below another program's window
// that covered it, not raised above it; for a still (the windows on screen)
// and for a shared screen's recording (every shown window).
TEST(OwnWindowConcealmentX11, EachWindowComesBackAsTheUserLeftIt)
{
    SKIP_OR_FAIL_WITHOUT_PEER(qGuiApp && QGuiApplication::platformName() == "xcb", "an X display (DISPLAY unset)");
    const ComeBackCase cases[] = {
        { "placed, a still", LeftAs::placed, OwnWindowConcealment::Reach::onScreen },
        { "placed, a recording", LeftAs::placed, OwnWindowConcealment::Reach::everyShown },
        { "maximised, a still", LeftAs::maximised, OwnWindowConcealment::Reach::onScreen },
        { "maximised, a recording", LeftAs::maximised, OwnWindowConcealment::Reach::everyShown },
        { "minimised, a recording", LeftAs::minimised, OwnWindowConcealment::Reach::everyShown },
        { "covered, a still", LeftAs::covered, OwnWindowConcealment::Reach::onScreen },
        { "covered, a recording", LeftAs::covered, OwnWindowConcealment::Reach::everyShown },
    };
    xcb_connection_t* connection = qtConnection();
    for (const ComeBackCase& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget editor;
        editor.setWindowTitle(QStringLiteral("Kivo Vesk editor"));
        editor.resize(360, 240);
        editor.move(170, 130);
        if (c.left == LeftAs::maximised)
            editor.showMaximized();
        else
            editor.show();
        ASSERT_TRUE(test::waitWithEvents([&] { return editor.windowHandle()->isExposed(); }, 10000));
        std::unique_ptr<OtherProgramWindow> other;
        if (c.left == LeftAs::covered) {
            // Over the editor's middle, leaving its corners in sight.
            other = std::make_unique<OtherProgramWindow>(QRect(250, 200, 200, 120));
            ASSERT_TRUE(test::waitWithEvents([&] { return viewable(connection, other->window()); }, 10000));
        }
        if (c.left == LeftAs::minimised) {
            editor.showMinimized();
            ASSERT_TRUE(test::waitWithEvents([&] { return !viewable(connection, xcb_window_t(editor.winId())); }, 10000));
        }
        test::waitWithEvents([] { return false; }, 300); // the window manager's last word on the place
        const QRect before = test::x11ServerGeometry(editor);

        OwnWindowConcealment concealment;
        bool concealed = false;
        concealment.conceal([&] { concealed = true; }, c.reach);
        ASSERT_TRUE(test::waitWithEvents([&] { return concealed; }, 10000));
        concealment.reveal();

        if (c.left == LeftAs::minimised) {
            test::waitWithEvents([] { return false; }, 500);
            EXPECT_TRUE(editor.isMinimized()) << "the minimised window came back restored";
            EXPECT_FALSE(viewable(connection, xcb_window_t(editor.winId()))) << "the minimised window is on the screen";
            continue;
        }
        ASSERT_TRUE(test::waitWithEvents([&] { return viewable(connection, xcb_window_t(editor.winId())); }, 10000))
            << "the window did not come back";
        test::waitWithEvents([&] { return test::x11ServerGeometry(editor) == before; }, 3000);
        const QRect after = test::x11ServerGeometry(editor);
        EXPECT_EQ(after, before) << "back at " << after.x() << "," << after.y() << " " << after.width() << "x" << after.height()
                                 << ", left at " << before.x() << "," << before.y() << " " << before.width() << "x" << before.height();
        EXPECT_EQ(editor.isMaximized(), c.left == LeftAs::maximised);
        if (other) {
            const auto below = [&] {
                const std::vector<xcb_window_t> stack = stackingOrder(connection);
                const auto ours = std::find(stack.begin(), stack.end(), topLevelOf(connection, xcb_window_t(editor.winId())));
                const auto theirs = std::find(stack.begin(), stack.end(), topLevelOf(connection, other->window()));
                return ours != stack.end() && theirs != stack.end() && ours < theirs;
            };
            test::waitWithEvents(below, 2000);
            EXPECT_TRUE(below()) << "the window came back above the program that covered it";
        }
    }
}

// A modal question up (an editor's "save changes?"), exec'd as the app asks
// it: its window goes off the screen with the others, its exec() goes on,
// and once the windows come back it is where it was, and the button the user
// then presses is its answer.
TEST(OwnWindowConcealmentX11, AModalQuestionGoesWithoutEndingAndKeepsItsAnswer)
{
    SKIP_OR_FAIL_WITHOUT_PEER(qGuiApp && QGuiApplication::platformName() == "xcb", "an X display (DISPLAY unset)");
    xcb_connection_t* connection = qtConnection();
    for (const auto reach : { OwnWindowConcealment::Reach::onScreen, OwnWindowConcealment::Reach::everyShown }) {
        SCOPED_TRACE(reach == OwnWindowConcealment::Reach::onScreen ? "a still" : "a recording");
        QWidget editor;
        editor.setWindowTitle(QStringLiteral("Kivo Vesk editor"));
        editor.resize(400, 300);
        editor.show();
        ASSERT_TRUE(test::waitWithEvents([&] { return editor.windowHandle()->isExposed(); }, 10000));
        QMessageBox question(QMessageBox::Question, QStringLiteral("Kivo Vesk"), QStringLiteral("Save changes?"),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, &editor);
        const auto walk = [&] {
            const auto id = xcb_window_t(question.winId());
            ASSERT_TRUE(test::waitWithEvents([&] { return viewable(connection, id) && question.windowHandle()->isExposed(); }, 10000));
            test::waitWithEvents([] { return false; }, 100);
            const QRect before = test::x11ServerGeometry(question);
            OwnWindowConcealment concealment;
            bool concealed = false;
            concealment.conceal([&] { concealed = true; }, reach);
            ASSERT_TRUE(test::waitWithEvents([&] { return concealed; }, 10000));
            EXPECT_FALSE(viewable(connection, id)) << "the question stayed on the screen";
            EXPECT_FALSE(editor.isVisible()) << "the editor stayed on the screen";
            EXPECT_TRUE(question.isVisible()) << "the question was ended";
            concealment.reveal();
            EXPECT_TRUE(test::waitWithEvents([&] { return viewable(connection, id) && question.windowHandle()->isExposed(); }, 10000))
                << "the question did not come back";
            test::waitWithEvents([&] { return test::x11ServerGeometry(question) == before; }, 3000);
            EXPECT_EQ(test::x11ServerGeometry(question), before) << "the question came back elsewhere";
        };
        EXPECT_EQ(test::discardAfterWalk(question, walk), QMessageBox::Discard) << "the question did not keep the user's answer";
    }
}

// The avatar's file dialog, opened from the recording's bar, stays on the
// screen while the user prepares the recording (an X11 recording steps only
// the app's alerts aside), leaves it once the user presses Record, without
// being ended, and comes back afterwards, where the picture chosen in it
// becomes the avatar.
TEST(OwnWindowConcealmentX11, TheAvatarImageDialogLeftOpenAtRecordStepsAsideUntilTheEnd)
{
    SKIP_OR_FAIL_WITHOUT_PEER(qGuiApp && QGuiApplication::platformName() == "xcb", "an X display (DISPLAY unset)");
    xcb_connection_t* connection = qtConnection();
    test::AvatarImageDialogWalk avatar;
    OwnWindowConcealment concealment;
    QFileDialog* dialog = avatar.openWhileKeptAway(concealment, OwnWindowConcealment::Reach::alerts);
    ASSERT_NE(dialog, nullptr) << "no file dialog reached the screen";
    const auto id = xcb_window_t(dialog->winId());
    test::waitWithEvents([] { return false; }, 300);
    EXPECT_TRUE(viewable(connection, id)) << "the file dialog left the screen while the recording is prepared";

    concealment.recordingConfirmed();
    EXPECT_TRUE(test::waitWithEvents([&] { return !viewable(connection, id); }, 5000)) << "the file dialog stayed on the recorded screen";
    EXPECT_TRUE(dialog->isVisible()) << "the file dialog was ended";

    concealment.reveal();
    EXPECT_TRUE(test::waitWithEvents([&] { return viewable(connection, id) && dialog->windowHandle()->isExposed(); }, 10000))
        << "the file dialog did not come back";
    EXPECT_TRUE(avatar.choose()) << "the file dialog did not take the picture";
}

namespace {

// A window of ours that notes the keys it gets: the recording's bar (a mark
// that takes the keys) or an editor.
class OwnWindowKeyNotes final : public QWidget {
public:
    enum class Kind { bar, editor };
    explicit OwnWindowKeyNotes(Kind kind)
        : QWidget(nullptr, kind == Kind::bar ? Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint : Qt::Window)
    {
        if (kind == Kind::bar)
            OwnWindowConcealment::leaveInSight(this);
        setFocusPolicy(Qt::StrongFocus);
        resize(kind == Kind::bar ? QSize(200, 40) : QSize(400, 300));
    }
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

}

// An editor's alert that comes up while the recording's bar has the keys
// stays with its editor, and the window manager focuses it as it comes: a
// Return it gets before the app has handed the focus back to the bar (on a
// busy machine a while) is the bar's, where it answered the alert.
TEST(OwnWindowConcealmentX11, AKeyAnEditorsAlertGetsBeforeTheBarHasTheFocusBackIsTheBars)
{
    SKIP_OR_FAIL_WITHOUT_PEER(qGuiApp && QGuiApplication::platformName() == "xcb", "an X display (DISPLAY unset)");
    QWidget editor;
    editor.setWindowTitle(QStringLiteral("\u05e9\u05dc\u05d5\u05dd.png"));
    editor.resize(400, 300);
    editor.show();
    ASSERT_TRUE(test::waitWithEvents([&] { return editor.windowHandle()->isExposed(); }, 10000));
    OwnWindowConcealment concealment;
    bool concealed = false;
    concealment.conceal([&] { concealed = true; }, OwnWindowConcealment::Reach::alerts);
    ASSERT_TRUE(test::waitWithEvents([&] { return concealed; }, 10000));
    OwnWindowKeyNotes bar(OwnWindowKeyNotes::Kind::bar);
    bar.show();
    bar.activateWindow();
    ASSERT_TRUE(test::waitWithEvents([&] { return bar.isActiveWindow(); }, 10000)) << "the bar never had the keys";
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Kivo Vesk"), QStringLiteral("Could not save \u201cna\u00efve.png\u201d."),
        QMessageBox::Ok, &editor);
    bool answered = false;
    QObject::connect(&alert, &QMessageBox::finished, [&answered] { answered = true; });
    alert.open();
    ASSERT_TRUE(test::waitWithEvents([&] { return alert.windowHandle()->isExposed(); }, 10000));
    QWidget* receiver = alert.focusWidget() ? alert.focusWidget() : &alert;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(receiver, &press);
    QApplication::sendEvent(receiver, &release);
    EXPECT_EQ(bar.keys, std::vector<int> { Qt::Key_Return }) << "the bar did not get the key";
    EXPECT_FALSE(answered) << "the alert was answered unseen";
    EXPECT_TRUE(alert.isVisible());
    concealment.reveal();
}

// A key the editor gets as the bar is shown, before the window manager has
// handed the bar the keyboard (it goes back to the editor first as the
// overlay goes), is the bar's: the user's Return, meant for Record, reached
// the editor. Once the user clicks the editor, its keys are its own again.
TEST(OwnWindowConcealmentX11, AKeyAnEditorGetsBeforeTheBarHasTheKeysIsTheBars)
{
    SKIP_OR_FAIL_WITHOUT_PEER(qGuiApp && QGuiApplication::platformName() == "xcb", "an X display (DISPLAY unset)");
    OwnWindowKeyNotes editor(OwnWindowKeyNotes::Kind::editor);
    editor.setWindowTitle(QStringLiteral("\u0634\u0627\u0634\u0629.png"));
    editor.show();
    ASSERT_TRUE(test::waitWithEvents([&] { return editor.isActiveWindow(); }, 10000)) << "the editor never had the keys";
    OwnWindowConcealment concealment;
    bool concealed = false;
    concealment.conceal([&] { concealed = true; }, OwnWindowConcealment::Reach::alerts);
    ASSERT_TRUE(test::waitWithEvents([&] { return concealed; }, 10000));
    const auto typeReturn = [&editor] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&editor, &press);
        QApplication::sendEvent(&editor, &release);
    };
    OwnWindowKeyNotes bar(OwnWindowKeyNotes::Kind::bar);
    bar.show();
    bar.activateWindow();
    ASSERT_FALSE(bar.isActiveWindow());
    typeReturn();
    EXPECT_EQ(bar.keys, std::vector<int> { Qt::Key_Return }) << "the bar did not get the key";
    EXPECT_TRUE(editor.keys.empty()) << "the editor got the bar's key";

    QMouseEvent click(QEvent::MouseButtonPress, QPointF(10, 10), editor.mapToGlobal(QPointF(10, 10)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&editor, &click);
    typeReturn();
    EXPECT_EQ(editor.keys, std::vector<int> { Qt::Key_Return }) << "the editor the user clicked did not get its key";
    concealment.reveal();
}
