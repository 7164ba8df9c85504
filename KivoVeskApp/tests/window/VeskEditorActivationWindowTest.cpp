// The window fixture uses these Qt classes without including them.
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>

#include "KivoInteraction/HotKey.h"
#include "KivoInteraction/X11HotKeyGrabber.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"

namespace kivo::test {
namespace {

// Handles events while it waits, so the shortcut's press handler can run and the new editor can be
// mapped inside this loop. The condition is asked again on return and must hold when repeated.
template <typename Done>
bool pumpUntilActivated(Done done, int milliseconds = 20'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return done();
}

// Only the output is used, not how the run ended. It is trimmed because window ids are compared as
// text and the printed line ends in a newline.
QString xdotool(const QStringList& arguments)
{
    const HelperRun run = runHelperProcess(QStringLiteral("xdotool"), arguments);
    return QString::fromStdString(run.output).trimmed();
}

// A decimal id, the same form QString::number gives for winId() below.
QString activeWindow() { return xdotool({ QStringLiteral("getactivewindow") }); }

VeskDocument capturedScreen()
{
    QImage image(640, 400, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    return VeskDocument(image, 1);
}

// As a user: another application has the keyboard, the capture shortcut is
// pressed, and the editor that opens in answer takes the keyboard (so Ctrl+S
// goes to it without a click).
TEST_F(EditorWindowTest, AnEditorOpenedByTheGlobalShortcutBecomesTheActiveWindow)
{
    SKIP_OR_FAIL_WITHOUT_PEER(programIsAvailable(QStringLiteral("xdotool")), "xdotool");
    QProcess other;
    other.start(QCoreApplication::applicationDirPath() + QStringLiteral("/VeskDropTargetHelper"),
        { QString::fromStdString((folder.path() / "unused.png").string()), QStringLiteral("900"), QStringLiteral("300") });
    ASSERT_TRUE(other.waitForStarted()) << helperStartFailure(other);
    QByteArray output;
    ASSERT_TRUE(pumpUntilActivated([&] {
        other.waitForReadyRead(10);
        output += other.readAllStandardOutput();
        return output.contains('\n');
    })) << "the other application never showed";
    // The search may print several ids, one on each line. The first is taken, and value(0) cannot
    // run past the end of the list.
    const QString otherWindow = xdotool({ "search", "--onlyvisible", "--pid", QString::number(other.processId()) })
                                    .split('\n')
                                    .value(0);
    ASSERT_FALSE(otherWindow.isEmpty());
    xdotool({ "windowactivate", "--sync", otherWindow });
    // The starting state has to be real: if the helper did not hold the keyboard, the editor could
    // end up active without having taken it from another application.
    ASSERT_TRUE(pumpUntilActivated([&] { return activeWindow() == otherWindow; }));

    auto grabber = X11HotKeyGrabber::forApplication();
    ASSERT_TRUE(grabber);
    const HotKey shortcut { 23, HotKey::commandBit | HotKey::shiftBit }; // Ctrl+Shift+5
    VeskEditorWindowController* opened = nullptr;
    // Installed before the grab, so no press can arrive without a handler. The editor is opened
    // from inside the handler, as part of answering the key.
    grabber->setPressHandler([&](const HotKey&) { opened = &coordinator->openEditor(capturedScreen(), std::nullopt, false); });
    ASSERT_TRUE(grabber->grab(shortcut));
    QProcess press;
    press.start(QStringLiteral("xdotool"), { "key", "ctrl+shift+5" });
    ASSERT_TRUE(press.waitForStarted()) << helperStartFailure(press);
    ASSERT_TRUE(pumpUntilActivated([&] { return opened != nullptr; })) << "the shortcut never arrived";
    // Lets xdotool finish its key releases before the active window is judged.
    pumpUntilActivated([&] { return press.state() == QProcess::NotRunning; });

    const QString editor = QString::number(opened->window()->winId());
    // The result is dropped on purpose: after a timeout the comparison below fails and prints both
    // ids.
    pumpUntilActivated([&] { return activeWindow() == editor; });
    EXPECT_EQ(activeWindow(), editor);
    // The X time of the key press, which must have been recorded: window managers use the time of
    // the last user action to decide whether a new window may take the focus.
    EXPECT_GT(X11HotKeyGrabber::lastPressTime(), 0u);

    // The handler refers to locals of this test, so the shortcut is released before they go.
    grabber->ungrab(shortcut);
    other.kill();
    // Waits for the killed helper to end, so its QProcess is not destroyed while still running.
    other.waitForFinished();
}

}
}
