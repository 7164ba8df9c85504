// Our windows stepping aside for a recording of the shared screen in a
// headless GNOME session, seen in the desktop's own screenshots: a modal
// question exec'd over an editor (its "save changes?") leaves the screen
// with the editor, without being ended, and once they come back the button
// the user presses is its answer; a maximised window comes back maximised;
// the avatar's file dialog, opened from the bar meanwhile, stays to be answered,
// and steps aside once Record is pressed, to be answered afterwards; a window
// shown once the others are back has the keyboard.

#include "KivoVesk/Capture/PortalScreenshot.h"
#include "KivoVeskApp/CaptureFlow/OwnWindowConcealment.h"
#include "KivoVeskApp/tests/AvatarImageDialogWalk.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/ModalQuestionWalk.h"
#include "testsupport/WaylandTestSession.h"

#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

namespace kivo {
namespace {

constexpr QRgb concealmentEditorColour = 0xffe628c8; // 230, 40, 200
constexpr QRgb concealmentQuestionColour = 0xff28c8e6; // 40, 200, 230

void paintInColour(QWidget& window, QRgb colour)
{
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(colour));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
}

// A window of ours filled with the colour, its title given, readied to show.
void readyInColour(QWidget& window, const QString& title, QRgb colour, QSize size)
{
    window.setWindowTitle(title);
    paintInColour(window, colour);
    window.resize(size);
}

// Pixels of the colour on the desktop's screenshot (-1: no screenshot),
// which KIVO_WAYLAND_SHOTS=DIR keeps as `name`.png for a look.
int pixelsOnScreen(QRgb colour, const char* name)
{
    const QImage screen = PortalScreenshot().take(false, std::chrono::seconds(30));
    if (screen.isNull())
        return -1;
    if (const QByteArray shots = qgetenv("KIVO_WAYLAND_SHOTS"); !shots.isEmpty())
        screen.save(QString::fromLocal8Bit(shots) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    int count = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const QRgb pixel = screen.pixel(x, y);
            count += std::abs(qRed(pixel) - qRed(colour)) < 8 && std::abs(qGreen(pixel) - qGreen(colour)) < 8
                && std::abs(qBlue(pixel) - qBlue(colour)) < 8;
        }
    return count;
}

TEST(OwnWindowConcealmentWayland, AModalQuestionLeavesTheScreenWithoutEndingAndKeepsItsAnswer)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    ASSERT_TRUE(test::setWaylandScreenshotPermission("yes"));
    QWidget editor;
    readyInColour(editor, QStringLiteral("Kivo Vesk editor"), concealmentEditorColour, QSize(600, 400));
    editor.show();
    ASSERT_TRUE(test::waitWithEvents([&] { return editor.windowHandle()->isExposed(); }, 30000));
    QMessageBox question(QMessageBox::Question, QStringLiteral("Kivo Vesk"), QStringLiteral("Save changes?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, &editor);
    paintInColour(question, concealmentQuestionColour);
    const auto walk = [&] {
        ASSERT_TRUE(test::waitWithEvents([&] { return question.windowHandle() && question.windowHandle()->isExposed(); }, 30000));
        // The desktop shows a new window once its fade in is through.
        ASSERT_TRUE(test::waitWithEvents([] { return pixelsOnScreen(concealmentQuestionColour, "question-before") > 1000; }, 20000))
            << "the question is not on the screen to begin with";
        OwnWindowConcealment concealment;
        bool concealed = false;
        concealment.conceal([&] { concealed = true; }, OwnWindowConcealment::Reach::everyShown);
        ASSERT_TRUE(test::waitWithEvents([&] { return concealed; }, 10000));
        EXPECT_EQ(pixelsOnScreen(concealmentQuestionColour, "question-away"), 0) << "the question stayed on the recorded screen";
        EXPECT_EQ(pixelsOnScreen(concealmentEditorColour, "editor-away"), 0) << "the editor stayed on the recorded screen";
        EXPECT_TRUE(question.isVisible()) << "the question was ended";
        concealment.reveal();
        EXPECT_TRUE(test::waitWithEvents([&] { return question.windowHandle()->isExposed() && editor.windowHandle()->isExposed(); }, 10000));
        EXPECT_TRUE(test::waitWithEvents([] { return pixelsOnScreen(concealmentQuestionColour, "question-back") > 1000; }, 20000))
            << "the question did not come back";
        EXPECT_GT(pixelsOnScreen(concealmentEditorColour, "editor-back"), 1000) << "the editor did not come back";
    };
    EXPECT_EQ(test::discardAfterWalk(question, walk), QMessageBox::Discard) << "the question did not keep the user's answer";
}

TEST(OwnWindowConcealmentWayland, AMaximisedWindowComesBackMaximised)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    QWidget maximised;
    maximised.setWindowTitle(QStringLiteral("Kivo Vesk editor"));
    maximised.showMaximized();
    ASSERT_TRUE(test::waitWithEvents([&] { return maximised.windowHandle()->isExposed(); }, 30000));
    test::waitWithEvents([] { return false; }, 300);
    const QSize maximisedSize = maximised.size();
    OwnWindowConcealment concealment;
    bool concealed = false;
    concealment.conceal([&] { concealed = true; }, OwnWindowConcealment::Reach::everyShown);
    ASSERT_TRUE(test::waitWithEvents([&] { return concealed; }, 10000));
    concealment.reveal();
    EXPECT_TRUE(test::waitWithEvents([&] { return maximised.windowHandle()->isExposed(); }, 10000));
    test::waitWithEvents([] { return false; }, 500);
    EXPECT_TRUE(maximised.isMaximized());
    EXPECT_EQ(maximised.size(), maximisedSize);
}

// A capture's editor opens as the launcher the capture hid comes back: the
// desktop hands the keyboard to each window as it maps it, and the editor,
// shown once the launcher is back, keeps it (the user's Ctrl+S saves).
TEST(OwnWindowConcealmentWayland, AWindowShownOnceTheOthersAreBackHasTheKeyboard)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    ASSERT_TRUE(test::setWaylandScreenshotPermission("yes"));
    QWidget launcher;
    readyInColour(launcher, QStringLiteral("Kivo Vesk"), concealmentQuestionColour, QSize(700, 500));
    launcher.show();
    ASSERT_TRUE(test::waitWithEvents([&] { return launcher.windowHandle()->isExposed(); }, 30000));
    OwnWindowConcealment concealment;
    bool concealed = false;
    concealment.conceal([&] { concealed = true; });
    ASSERT_TRUE(test::waitWithEvents([&] { return concealed; }, 10000));

    concealment.reveal();
    QWidget editor;
    readyInColour(editor, QStringLiteral("Kivo Vesk editor"), concealmentEditorColour, QSize(300, 200));
    concealment.afterShownAgain([&] {
        editor.show();
        editor.activateWindow();
    });
    // Both on the desktop's screen, as its screenshot shows: both mapped.
    ASSERT_TRUE(test::waitWithEvents([&] {
        return pixelsOnScreen(concealmentEditorColour, "keyboard-editor") > 1000 && pixelsOnScreen(concealmentQuestionColour, "keyboard-launcher") > 1000;
    }, 30000)) << "the launcher and the editor did not both reach the screen";
    EXPECT_TRUE(test::waitWithEvents([&] { return QApplication::activeWindow() == &editor; }, 10000))
        << "the keyboard is at " << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : "no window of ours");
}

// The user opens the avatar's "Image…" from the recording's bar while the
// app's other windows are kept off the shared screen: the file dialog stays
// on the screen, and the picture chosen there becomes the avatar.
TEST(OwnWindowConcealmentWayland, TheAvatarImageDialogOpenedMeanwhileStaysOnTheScreen)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    test::AvatarImageDialogWalk avatar;
    OwnWindowConcealment concealment;
    QFileDialog* dialog = avatar.openWhileKeptAway(concealment, OwnWindowConcealment::Reach::everyShown);
    ASSERT_NE(dialog, nullptr) << "no file dialog reached the screen";
    test::waitWithEvents([] { return false; }, 300);
    ASSERT_TRUE(dialog->isVisible()) << "the file dialog was taken off the screen";
    ASSERT_TRUE(dialog->windowHandle()->isExposed()) << "the file dialog was taken off the screen";
    EXPECT_TRUE(avatar.choose()) << "the file dialog did not take the picture";
    concealment.reveal();
}

// The avatar's file dialog left open as the user presses Record: it leaves
// the desktop's screen, so that the shared screen's movie does not hold it,
// without being ended, and once the recording has ended it is back and the
// picture chosen there becomes the avatar.
TEST(OwnWindowConcealmentWayland, TheAvatarImageDialogLeftOpenAtRecordStepsAsideUntilTheEnd)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    ASSERT_TRUE(test::setWaylandScreenshotPermission("yes"));
    test::AvatarImageDialogWalk avatar;
    OwnWindowConcealment concealment;
    QFileDialog* dialog = avatar.openWhileKeptAway(concealment, OwnWindowConcealment::Reach::everyShown);
    ASSERT_NE(dialog, nullptr) << "no file dialog reached the screen";
    paintInColour(*dialog, concealmentQuestionColour);
    dialog->update();
    EXPECT_TRUE(test::waitWithEvents([] { return pixelsOnScreen(concealmentQuestionColour, "avatar-dialog-prepared") > 1000; }, 20000))
        << "the file dialog is not on the screen at the bar";

    concealment.recordingConfirmed();
    test::waitWithEvents([] { return false; }, OwnWindowConcealment::waylandWithdrawMilliseconds + 200);
    EXPECT_EQ(pixelsOnScreen(concealmentQuestionColour, "avatar-dialog-recording"), 0) << "the file dialog is on the recorded screen";
    EXPECT_TRUE(dialog->isVisible()) << "the file dialog was ended";

    concealment.reveal();
    EXPECT_TRUE(test::waitWithEvents([&] { return dialog->windowHandle()->isExposed(); }, 10000)) << "the file dialog did not come back";
    EXPECT_TRUE(test::waitWithEvents([] { return pixelsOnScreen(concealmentQuestionColour, "avatar-dialog-after") > 1000; }, 20000))
        << "the file dialog is not back on the screen";
    EXPECT_TRUE(avatar.choose()) << "the file dialog did not take the picture";
}
}
}
